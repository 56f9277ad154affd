// compare_peers: the keyed layer and its peers side by side on the same seeded phrase work:
// SQLite as shipped, SQLite reading through a mapping as large as its database (it caps the
// mapping at what its build allows, 2 GiB here) with a 64 MiB page cache, and LMDB with and
// without a writable map, given MDB_APPEND for the growing record numbers of the append.
//
// Mode 1 makes nothing durable until the end: one flush of our three files, one transaction for
// each peer. Mode 2 makes every operation durable: DataFlush and both IndexFlush after each one
// for us, autocommit in WAL mode with synchronous=FULL for SQLite, a transaction per operation
// committed with its sync for LMDB (up to 20,000 records; above, mode 2 leaves LMDB out). Each
// run of each engine is a child process of its own, so every engine starts from the same memory
// and its growth can be told apart; the engines take turns run by run, each run starting one
// engine further on, so the machine's noise falls on all of them alike. Mode 2 also measures the
// disk's floor: a 4 KiB overwrite of a block the file already has, around the system's cache
// (O_DIRECT) and followed by fdatasync, in the same folder, the least a durable change can cost
// there. The disk is shared, and its sync drifts by a third over seconds as other work comes and
// goes, so the floor is measured twice: beside our run, a few overwrites after every few hundred
// operations that change the files (their time taken out of ours), and apart, after each run's
// engines. Ours is shown as a multiple of each, and the goal holds it to both. With --writeback, a
// process beside each run writes the run's files back every so often, as the kernel does once dirty
// pages pile up or age, so that what a cleaned page costs an engine shows. Every record read is
// folded whole into a checksum, and every engine's must match ours phase by phase, or the benchmark
// stops with MISMATCH and fails.
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/compare_keyed.h"
#include "bench/compare_lmdb_engine.h"
#include "bench/compare_options.h"
#include "bench/compare_sqlite_engine.h"
#include "bench/compare_workload.h"
#include "bench/compare_writeback.h"

namespace compare {
namespace {

enum Engine { kKeyed, kSqlite, kSqliteMapped, kLmdb, kLmdbWritemap, kEngineCount };
const char* const kEngineKeys[kEngineCount] = {"keyed", "sqlite", "sqlite-mmap", "lmdb",
                                               "lmdb-writemap"};
const char* const kEngineTitles[kEngineCount] = {"keyed", "SQLite", "SQLite mmap", "LMDB",
                                                 "LMDB writemap"};
constexpr int kMappedCacheKib = 64 * 1024;
// Asked for more than any database here holds; SQLite grants what its build allows.
constexpr int64_t kMappedBytes = int64_t{8} << 30;

const char* const kPhaseKeys[kPhaseCount] = {"append", "find9",  "find40", "scan9",
                                             "scan40", "delete", "readd",  "flush"};

struct Options {
  std::vector<int> sizes = {20000, 100000};  // N of mode 1
  std::vector<int> durable_sizes = {2000};   // N of mode 2: every change waits for the disk
  int runs = 3;
  uint64_t seed = 1994;
  bool mode1 = true, mode2 = true;
  bool json = false;
  int writeback_ms = 0;  // 0: the kernel's own writeback only
};

const char* const kUsage =
    "usage: compare_peers [--n N[,N...]] [--durable-n N[,N...]] [--large] [--runs R]\n"
    "                     [--seed S] [--mode 1|2|all] [--json] [--quick] [--writeback MS]\n"
    "  --n          record counts of mode 1 (default 20000,100000)\n"
    "  --durable-n  record counts of mode 2, a sync per operation (default 2000; at 20000 a\n"
    "               run of all five engines takes a quarter of an hour on a disk whose sync\n"
    "               takes 2 ms); above 20000 LMDB is left out (its runs would take most of\n"
    "               an hour), SQLite and ours only\n"
    "  --large      adds N = 1000000 to mode 1 (minutes a run, about 3 GB of memory)\n"
    "  --runs       runs per figure, the median is shown (default 3)\n"
    "  --json       one JSON object a line for each phase and peer (and phase \"all\",\n"
    "               the whole run): mode, n, phase, peer, ratio (the peer's time over\n"
    "               ours), syncs_per_op (ours), ratio_min, ratio_max, keyed_us_per_op,\n"
    "               peer_us_per_op; mode 2 adds floor_multiple (ours over the floor\n"
    "               measured after each run's engines) and floor_multiple_beside (over\n"
    "               the floor measured beside our run); the goal takes the larger\n"
    "  --quick      --n 2000 --durable-n 200 --runs 3\n"
    "  --writeback  while each engine runs, a process writes every file of the run's folder\n"
    "               back every MS milliseconds (sync_file_range: write and wait, no sync of\n"
    "               the folder or the file's times), cleaning the pages as the kernel's own\n"
    "               writeback does; the same for every engine\n";

bool ParseOptions(int argc, char** argv, Options& o) {
  bool read = ForEachArgument(argc, argv, [&o](const std::string& arg, auto next) {
    std::string v;
    if (arg == "--quick") {
      o.sizes = {2000};
      o.durable_sizes = {200};
      o.runs = 3;
    } else if (arg == "--n" && next(v)) {
      return ParseSizes(v, o.sizes);
    } else if (arg == "--durable-n" && next(v)) {
      return ParseSizes(v, o.durable_sizes);
    } else if (arg == "--large") {
      o.sizes.push_back(1000000);
    } else if (arg == "--runs" && next(v)) {
      o.runs = std::atoi(v.c_str());
    } else if (arg == "--seed" && next(v)) {
      o.seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (arg == "--mode" && next(v)) {
      o.mode1 = v == "1" || v == "all";
      o.mode2 = v == "2" || v == "all";
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--writeback" && next(v)) {
      o.writeback_ms = std::atoi(v.c_str());
      return o.writeback_ms > 0;
    } else {
      return false;
    }
    return true;
  });
  return read && o.runs >= 1 && (o.mode1 || o.mode2);
}

// What a child sends back of one run of one engine.
struct Report {
  std::array<PhaseResult, kPhaseCount> phases;
  MemorySample start;    // resident memory as the run began
  int64_t peak_kib = 0;  // the child's peak resident memory at the end
  int64_t start_rss_kib = 0;
  bool ok = false;
  // Mode 2, ours: seconds of one overwrite of the floor's block, measured beside the run (0:
  // not measured).
  double floor_beside = 0;
  char error[240] = {};
};
static_assert(std::is_trivially_copyable_v<Report>);

int64_t StatusKib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long long kib = 0;
  size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, field, length) == 0) {
      std::sscanf(line + length, " %lld", &kib);
      break;
    }
  std::fclose(status);
  return kib;
}

// The disk's floor for one durable change: overwrites of one 4 KiB block that the file already
// has, each written around the system's cache (O_DIRECT) and followed by fdatasync.
struct FloorBlock {
  int fd = -1;
  void* block = nullptr;
  uint8_t count = 0;
};
constexpr size_t kFloorBlock = 4096;

// Makes the block's file `path` and opens it for the overwrites; false when the folder's file
// system refuses O_DIRECT.
bool FloorOpen(const std::string& path, FloorBlock& f) {
  if (posix_memalign(&f.block, kFloorBlock, kFloorBlock) != 0) {
    f.block = nullptr;
    return false;
  }
  std::memset(f.block, 0x5A, kFloorBlock);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  bool ready = fd >= 0 &&
               pwrite(fd, f.block, kFloorBlock, 0) == static_cast<ssize_t>(kFloorBlock) &&
               fsync(fd) == 0;
  if (fd >= 0) close(fd);
  f.fd = ready ? open(path.c_str(), O_RDWR | O_DIRECT) : -1;
  return f.fd >= 0;
}

// The seconds `ops` overwrites took, or a negative number when one failed.
double FloorRun(FloorBlock& f, int ops) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < ops; ++i) {
    static_cast<uint8_t*>(f.block)[0] = f.count++;
    if (pwrite(f.fd, f.block, kFloorBlock, 0) != static_cast<ssize_t>(kFloorBlock) ||
        fdatasync(f.fd) != 0)
      return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void FloorClose(FloorBlock& f) {
  if (f.fd >= 0) close(f.fd);
  std::free(f.block);
  f = FloorBlock{};
}

// The floor apart from any run: `ops` overwrites in a folder of their own; the seconds of
// one, or a negative number when the folder's file system refuses.
double FloorSeconds(const std::string& dir, int ops) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  FloorBlock f;
  double seconds = FloorOpen(dir + "/floor.blk", f) ? FloorRun(f, ops) : -1;
  FloorClose(f);
  std::filesystem::remove_all(dir);
  return seconds > 0 ? seconds / ops : -1;
}

// Ours in mode 2 with the floor measured beside it: after every `every` operations that change
// the files (an eighth of N, at most 500), a tenth as many overwrites of the floor's block in
// the run's folder, so that the floor sees the disk as our commits of those seconds do. Their
// time is taken out of the phase's.
constexpr int kBesideMostEvery = 500;
int BesideEvery(int n) {
  return std::clamp(n / 8, 20, kBesideMostEvery);
}
int BesideOps(int every) {
  return std::max(every / 10, 5);
}

struct BesideSide : KeyedSide {
  int every = kBesideMostEvery, ops = BesideOps(kBesideMostEvery);
  FloorBlock floor;
  bool floor_failed = false;
  int since = 0;                   // changing operations since the last overwrites
  double phase_floor_seconds = 0;  // the overwrites' time inside the phase running
  double floor_seconds = 0;
  uint64_t floor_ops = 0;
};

inline void FloorBeside(BesideSide& side) {
  if (side.floor.fd < 0 || side.floor_failed || ++side.since < side.every) return;
  side.since = 0;
  const double seconds = FloorRun(side.floor, side.ops);
  if (seconds < 0) {
    side.floor_failed = true;
    return;
  }
  side.phase_floor_seconds += seconds;
  side.floor_seconds += seconds;
  side.floor_ops += static_cast<uint64_t>(side.ops);
}

inline void EngineAdd(BesideSide& side, const Workload& w, int i, int32_t number) {
  EngineAdd(static_cast<KeyedSide&>(side), w, i, number);
  FloorBeside(side);
}
inline void EngineDelete(BesideSide& side, const Workload& w, int32_t number) {
  EngineDelete(static_cast<KeyedSide&>(side), w, number);
  FloorBeside(side);
}
inline void EnginePhaseStart(BesideSide& side, PhaseResult& r) {
  side.phase_floor_seconds = 0;
  EnginePhaseStart(static_cast<KeyedSide&>(side), r);
}
inline void EnginePhaseEnd(BesideSide& side, PhaseResult& r) {
  r.seconds -= side.phase_floor_seconds;
  EnginePhaseEnd(static_cast<KeyedSide&>(side), r);
}

// Ours in mode 2, the floor measured beside it: `floor` gets the seconds of one overwrite, or
// 0 when the folder's file system refuses O_DIRECT.
RunResult RunKeyedBeside(const Workload& w, const std::string& dir, double* floor) {
  RunResult run;
  BesideSide side;
  side.every = BesideEvery(w.n);
  side.ops = BesideOps(side.every);
  *floor = 0;
  if (!KeyedOpen(side, dir, /*flush_every_op=*/true, &run.error)) {
    run.ok = false;
    return run;
  }
  FloorOpen(dir + "/floor.blk", side.floor);
  run.error = RunPhases(w, side, run);
  run.ok = run.error.empty();
  KeyedClose(side);
  FloorClose(side.floor);
  if (!side.floor_failed && side.floor_ops > 0)
    *floor = side.floor_seconds / static_cast<double>(side.floor_ops);
  return run;
}

RunResult RunEngine(Engine engine, int mode, const Workload& w, const std::string& dir,
                    double* floor_beside) {
  const Durability sqlite_durability = mode == 1 ? Durability::kAtEnd : Durability::kSqliteWal;
  switch (engine) {
    case kKeyed:
      if (mode == 2) return RunKeyedBeside(w, dir, floor_beside);
      return RunKeyed(w, dir, false, false, true);
    case kSqlite:
      return RunSqlite(w, dir + "/phrase.db", sqlite_durability, 0);
    case kSqliteMapped:
      return RunSqlite(w, dir + "/phrase.db", sqlite_durability, kMappedCacheKib, kMappedBytes);
    case kLmdb:
      return RunLmdb(w, dir + "/phrase.mdb", false, mode == 1);
    case kLmdbWritemap:
      return RunLmdb(w, dir + "/phrase.mdb", true, mode == 1);
    case kEngineCount:
      break;
  }
  return RunResult{};
}

// Runs one engine once in a child process on fresh files in `dir`.
Report RunInChild(Engine engine, int mode, const Workload& w, const std::string& dir,
                  int writeback_ms) {
  Report report;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    std::snprintf(report.error, sizeof report.error, "pipe: %s", std::strerror(errno));
    return report;
  }
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    Report mine;
    mine.start = SampleMemory();
    mine.start_rss_kib = StatusKib("VmRSS:");
    RunResult run = RunEngine(engine, mode, w, dir, &mine.floor_beside);
    mine.peak_kib = StatusKib("VmHWM:");
    mine.phases = run.phases;
    mine.ok = run.ok;
    std::snprintf(mine.error, sizeof mine.error, "%s", run.error.c_str());
    const char* bytes = reinterpret_cast<const char*>(&mine);
    for (size_t sent = 0; sent < sizeof mine;) {
      ssize_t n = write(pipe_ends[1], bytes + sent, sizeof mine - sent);
      if (n <= 0) _exit(1);
      sent += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(pipe_ends[1]);
  const pid_t writeback = child > 0 ? StartWriteback(dir, writeback_ms) : -1;
  size_t got = 0;
  if (child > 0) {
    char* bytes = reinterpret_cast<char*>(&report);
    ssize_t n;
    while (got < sizeof report && (n = read(pipe_ends[0], bytes + got, sizeof report - got)) > 0)
      got += static_cast<size_t>(n);
    int status = 0;
    waitpid(child, &status, 0);
  }
  StopWriteback(writeback);
  close(pipe_ends[0]);
  if (got != sizeof report) {
    report = Report{};
    std::snprintf(report.error, sizeof report.error, "the run's process ended without a report");
  }
  std::filesystem::remove_all(dir);
  return report;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Mode 2 runs LMDB up to this N: it syncs several pages a transaction, and above it a block of
// its runs takes most of an hour.
constexpr int kDurableLmdbMost = 20000;

// The runs of every engine at one mode and N; runs[e][r] is engine e's run r (none for an
// engine the block leaves out).
struct Block {
  int mode = 1, n = 0;
  std::array<std::vector<Report>, kEngineCount> runs;
  std::vector<int> phases;  // the phases shown: mode 2 has nothing left to commit at the end
  std::vector<double> floor_seconds;  // mode 2: the floor measured apart in each run
  std::vector<double> floor_beside;   // mode 2: the floor measured beside ours in each run
};

bool LeavesOut(int mode, int n, int engine) {
  return mode == 2 && n > kDurableLmdbMost && (engine == kLmdb || engine == kLmdbWritemap);
}

bool Ran(const Block& b, int engine) {
  return !b.runs[engine].empty();
}

// Mode 2's floor, the median of the runs' (seconds for one durable 4 KiB overwrite): measured
// beside ours or apart, after each run's engines.
double FloorMedian(const Block& b, bool beside = true) {
  const std::vector<double>& floors = beside ? b.floor_beside : b.floor_seconds;
  return floors.empty() ? 0 : Median(floors);
}

// Our time per operation over the floor's, or 0 when there is no floor.
double FloorMultiple(const Block& b, double keyed_us_per_op, bool beside = true) {
  double floor = FloorMedian(b, beside);
  return floor > 0 ? keyed_us_per_op / (floor * 1e6) : 0;
}

// The multiple the goal is judged on: the larger of the two. The floor beside ours follows the
// disk's drift, but it also waits behind what our own run left the disk to write; the floor
// apart has neither.
double GoalFloorMultiple(const Block& b, double keyed_us_per_op) {
  return std::max(FloorMultiple(b, keyed_us_per_op),
                  FloorMultiple(b, keyed_us_per_op, /*beside=*/false));
}

double Seconds(const Report& r, const std::vector<int>& phases) {
  double total = 0;
  for (int p : phases) total += r.phases[p].seconds;
  return total;
}

double MedianSeconds(const Block& b, int engine, const std::vector<int>& phases) {
  std::vector<double> v;
  for (const Report& r : b.runs[engine]) v.push_back(Seconds(r, phases));
  return Median(v);
}

struct Ratio {
  double median = 0, low = 0, high = 0;
};

// The peer's time over ours: medians of each, and the lowest and highest of the runs' own.
Ratio RatioOf(const Block& b, int peer, const std::vector<int>& phases) {
  Ratio ratio;
  ratio.median = MedianSeconds(b, peer, phases) / MedianSeconds(b, kKeyed, phases);
  ratio.low = 1e300;
  for (size_t r = 0; r < b.runs[peer].size(); ++r) {
    double each = Seconds(b.runs[peer][r], phases) / Seconds(b.runs[kKeyed][r], phases);
    ratio.low = std::min(ratio.low, each);
    ratio.high = std::max(ratio.high, each);
  }
  return ratio;
}

double SyncsPerOp(const Block& b, int phase) {
  const PhaseResult& r = b.runs[kKeyed][0].phases[phase];
  return r.ops ? static_cast<double>(r.seam[static_cast<int>(keyed::SeamCall::kSync)]) / r.ops : 0;
}

bool Changes(Phase phase) {
  return phase == Phase::kAppend || phase == Phase::kDelete || phase == Phase::kReadd;
}

// Mode 1: 1.2 times the best peer in every phase, and no single run's ratio below 1.0. Mode 2:
// 1.3 times the best peer for the commands that change the files.
const char* GoalText(const Block& b, Phase phase, double best, double lowest_run) {
  if (b.mode == 1) return best >= 1.2 && lowest_run >= 1.0 ? "met" : "MISSED";
  if (!Changes(phase)) return "-";
  return best >= 1.3 ? "met" : "MISSED";
}

// Mode 2: a changing command within 1.1 times the floor.
const char* FloorGoalText(Phase phase, double multiple) {
  if (!Changes(phase)) return "-";
  return multiple > 0 && multiple <= 1.1 ? "met" : "MISSED";
}

// Mode 2: one sync a changing command, and a few more for the log's checkpoints; none at all
// for a command that changes nothing.
const char* SyncGoalText(const Block& b, Phase phase, double syncs) {
  if (b.mode == 1) return "-";
  if (Changes(phase)) return syncs >= 1 && syncs <= 1.1 ? "met" : "MISSED";
  return syncs == 0 ? "met" : "MISSED";
}

// Growth of resident memory over a run, in KiB: the most over the ends of its phases.
struct Growth {
  int64_t anon = 0, file = 0, peak = 0;
};

Growth MaxGrowth(const Block& b, int engine) {
  Growth g;
  for (const Report& r : b.runs[engine]) {
    for (const PhaseResult& p : r.phases) {
      g.anon = std::max(g.anon, p.memory.anon_kib - r.start.anon_kib);
      g.file = std::max(g.file, p.memory.file_kib - r.start.file_kib);
    }
    g.peak = std::max(g.peak, r.peak_kib - r.start_rss_kib);
  }
  return g;
}

double PerOp(double seconds, uint64_t ops) {
  return ops ? seconds * 1e6 / ops : 0;
}

std::string RatioCell(const Ratio& r) {
  char cell[64];
  std::snprintf(cell, sizeof cell, "%.2f (%.2f-%.2f)", r.median, r.low, r.high);
  return cell;
}

void PrintJson(const Block& b) {
  std::vector<std::vector<int>> rows;
  for (int p : b.phases) rows.push_back({p});
  rows.push_back(b.phases);  // all phases together
  for (const std::vector<int>& phases : rows) {
    bool all = phases.size() > 1;
    int p = phases[0];
    // A row of several phases counts the operations and syncs of all of them.
    uint64_t ops = 0, syncs = 0;
    for (int q : phases) {
      const PhaseResult& r = b.runs[kKeyed][0].phases[q];
      ops += r.ops;
      syncs += r.seam[static_cast<int>(keyed::SeamCall::kSync)];
    }
    double syncs_per_op = ops ? static_cast<double>(syncs) / ops : 0;
    double ours = PerOp(MedianSeconds(b, kKeyed, phases), ops);
    char floor_field[96] = "";
    if (b.mode == 2)
      std::snprintf(floor_field, sizeof floor_field,
                    ", \"floor_multiple\": %.4f, \"floor_multiple_beside\": %.4f",
                    FloorMultiple(b, ours, /*beside=*/false), FloorMultiple(b, ours));
    for (int peer = kSqlite; peer < kEngineCount; ++peer) {
      if (!Ran(b, peer)) continue;
      Ratio r = RatioOf(b, peer, phases);
      std::printf(
          "{\"mode\": %d, \"n\": %d, \"phase\": \"%s\", \"peer\": \"%s\", \"ratio\": %.4f, "
          "\"syncs_per_op\": %.4f, \"ratio_min\": %.4f, \"ratio_max\": %.4f, "
          "\"keyed_us_per_op\": %.3f, \"peer_us_per_op\": %.3f%s}\n",
          b.mode, b.n, all ? "all" : kPhaseKeys[p], kEngineKeys[peer], r.median, syncs_per_op,
          r.low, r.high, ours, PerOp(MedianSeconds(b, peer, phases), ops), floor_field);
    }
  }
}

// Mode 2's floor lines: the disk's least cost of a durable change, and ours as a multiple of it.
void PrintFloor(const Block& b) {
  if (FloorMedian(b) <= 0 && FloorMedian(b, false) <= 0) {
    std::printf("\nFloor: not measured (the folder's file system refuses O_DIRECT).\n");
    return;
  }
  auto range = [](const std::vector<double>& floors) {
    char text[64] = "not measured";
    if (!floors.empty())
      std::snprintf(text, sizeof text, "%.1f us (runs %.1f-%.1f)", Median(floors) * 1e6,
                    *std::min_element(floors.begin(), floors.end()) * 1e6,
                    *std::max_element(floors.begin(), floors.end()) * 1e6);
    return std::string(text);
  };
  std::printf(
      "\nFloor: a 4 KiB overwrite of an existing block, O_DIRECT and fdatasync, in the same "
      "folder.\nBeside ours: %s, %d overwrites after every %d changing operations of\nour "
      "run, their time taken out of ours. Apart: %s, after each run's engines.\nKeyed as a "
      "multiple of each; goal: within 1.10 of both floors for append, delete and\n"
      "re-add.\n\n",
      range(b.floor_beside).c_str(), BesideOps(BesideEvery(b.n)), BesideEvery(b.n),
      range(b.floor_seconds).c_str());
  std::printf("| phase        | keyed us/op | beside multiple | apart multiple | goal   |\n");
  std::printf("|--------------|-------------|-----------------|----------------|--------|\n");
  for (int p : b.phases) {
    if (!Changes(static_cast<Phase>(p))) continue;
    double ours = PerOp(MedianSeconds(b, kKeyed, {p}), b.runs[kKeyed][0].phases[p].ops);
    std::printf("| %-12s | %11.2f | %15.2f | %14.2f | %-6s |\n", PhaseName(static_cast<Phase>(p)),
                ours, FloorMultiple(b, ours), FloorMultiple(b, ours, /*beside=*/false),
                FloorGoalText(static_cast<Phase>(p), GoalFloorMultiple(b, ours)));
  }
}

void PrintTables(const Block& b, int runs) {
  if (b.mode == 1)
    std::printf("\n## Mode 1, N = %d: one flush at the end; one transaction for each peer\n\n",
                b.n);
  else
    std::printf(
        "\n## Mode 2, N = %d: every operation durable (keyed: DataFlush and both IndexFlush "
        "after each;\nSQLite: autocommit, WAL, synchronous=FULL; LMDB: a transaction an "
        "operation, synced)\n\n",
        b.n);
  std::printf(
      "Microseconds per operation, median of %d runs (the final flush: its whole time).\n\n", runs);
  std::printf(
      "| phase        |     ops |    keyed |   SQLite | SQLite mmap |     LMDB "
      "| LMDB writemap | keyed syncs/op | sync goal |\n");
  std::printf(
      "|--------------|---------|----------|----------|-------------|----------"
      "|---------------|----------------|-----------|\n");
  // A figure of width `width`, or a dash for an engine the block left out.
  auto cell = [&b](int e, int width, double value) {
    char text[32];
    if (Ran(b, e))
      std::snprintf(text, sizeof text, "%*.2f", width, value);
    else
      std::snprintf(text, sizeof text, "%*s", width, "-");
    return std::string(text);
  };
  for (int p : b.phases) {
    uint64_t ops = b.runs[kKeyed][0].phases[p].ops;
    double us[kEngineCount];
    for (int e = 0; e < kEngineCount; ++e)
      us[e] = Ran(b, e) ? PerOp(MedianSeconds(b, e, {p}), ops) : 0;
    double syncs = SyncsPerOp(b, p);
    std::printf("| %-12s | %7llu | %8.2f | %8.2f | %11.2f | %s | %s | %14.3f | %-9s |\n",
                PhaseName(static_cast<Phase>(p)), static_cast<unsigned long long>(ops), us[kKeyed],
                us[kSqlite], us[kSqliteMapped], cell(kLmdb, 8, us[kLmdb]).c_str(),
                cell(kLmdbWritemap, 13, us[kLmdbWritemap]).c_str(), syncs,
                SyncGoalText(b, static_cast<Phase>(p), syncs));
  }
  double ms[kEngineCount];
  for (int e = 0; e < kEngineCount; ++e)
    ms[e] = Ran(b, e) ? MedianSeconds(b, e, b.phases) * 1e3 : 0;
  std::printf(
      "| all, ms      |         | %8.1f | %8.1f | %11.1f | %s | %s |                |"
      "           |\n",
      ms[kKeyed], ms[kSqlite], ms[kSqliteMapped], cell(kLmdb, 8, ms[kLmdb]).c_str(),
      cell(kLmdbWritemap, 13, ms[kLmdbWritemap]).c_str());
  if (!Ran(b, kLmdb))
    std::printf("\nLMDB left out: mode 2 runs it at N up to %d only.\n", kDurableLmdbMost);

  std::printf(
      "\nRatio: the peer's time over ours (above 1: we are faster), the medians' ratio with the\n"
      "lowest and highest of the single runs' ratios. Goal: %s.\n\n",
      b.mode == 1 ? "at least 1.20 against the best peer in every phase, no single run below 1.00"
                  : "at least 1.30 against the best peer for append, delete and re-add");
  std::printf(
      "| phase        | SQLite             | SQLite mmap        | LMDB               "
      "| LMDB writemap      | best peer | goal   |\n");
  std::printf(
      "|--------------|--------------------|--------------------|--------------------"
      "|--------------------|-----------|--------|\n");
  std::vector<std::vector<int>> rows;
  for (int p : b.phases) rows.push_back({p});
  rows.push_back(b.phases);
  for (const std::vector<int>& phases : rows) {
    bool all = phases.size() > 1;
    std::string cells[kEngineCount];
    double best = 1e300, lowest_run = 1e300;
    for (int peer = kSqlite; peer < kEngineCount; ++peer) {
      if (!Ran(b, peer)) {
        cells[peer] = "-";
        continue;
      }
      Ratio r = RatioOf(b, peer, phases);
      cells[peer] = RatioCell(r);
      best = std::min(best, r.median);
      lowest_run = std::min(lowest_run, r.low);
    }
    Phase phase = static_cast<Phase>(phases[0]);
    std::printf("| %-12s | %-18s | %-18s | %-18s | %-18s | %9.2f | %-6s |\n",
                all ? "all phases" : PhaseName(phase), cells[kSqlite].c_str(),
                cells[kSqliteMapped].c_str(), cells[kLmdb].c_str(), cells[kLmdbWritemap].c_str(),
                best, all ? "-" : GoalText(b, phase, best, lowest_run));
  }
  if (b.mode == 2) PrintFloor(b);

  std::printf(
      "\nResident memory each engine's run added, MiB, the most over phase ends and runs: "
      "anonymous\n(heap, caches), pages of mapped files, and the peak of the whole.\n\n");
  std::printf("| engine        |  anon |  file |  peak |\n");
  std::printf("|---------------|-------|-------|-------|\n");
  for (int e = 0; e < kEngineCount; ++e) {
    if (!Ran(b, e)) continue;
    Growth g = MaxGrowth(b, e);
    std::printf("| %-13s | %5.1f | %5.1f | %5.1f |\n", kEngineTitles[e], g.anon / 1024.0,
                g.file / 1024.0, g.peak / 1024.0);
  }
}

// Every run of every peer must have read what our run of the same number read.
bool CheckSameWork(const Block& b) {
  bool same = true;
  for (int peer = kSqlite; peer < kEngineCount; ++peer)
    for (size_t run = 0; run < b.runs[peer].size(); ++run)
      for (int p = 0; p < kPhaseCount; ++p) {
        const PhaseResult& a = b.runs[kKeyed][run].phases[p];
        const PhaseResult& other = b.runs[peer][run].phases[p];
        if (a.ops == other.ops && a.checksum == other.checksum) continue;
        std::fprintf(stderr,
                     "compare_peers: MISMATCH in mode %d, N = %d, %s, run %zu: keyed %llu ops "
                     "checksum %016llx, %s %llu ops %016llx\n",
                     b.mode, b.n, PhaseName(static_cast<Phase>(p)), run + 1,
                     static_cast<unsigned long long>(a.ops),
                     static_cast<unsigned long long>(a.checksum), kEngineTitles[peer],
                     static_cast<unsigned long long>(other.ops),
                     static_cast<unsigned long long>(other.checksum));
        same = false;
      }
  return same;
}

// Runs every engine `runs` times at one mode and N; false when a run failed or disagreed.
bool RunBlock(const Options& o, const std::string& dir, const Workload& w, Block& b) {
  b.phases.clear();
  for (int p = 0; p < kPhaseCount; ++p)
    if (b.mode == 1 || static_cast<Phase>(p) != Phase::kFinish) b.phases.push_back(p);
  for (int e = 0; e < kEngineCount; ++e) b.runs[e].resize(LeavesOut(b.mode, b.n, e) ? 0 : o.runs);
  for (int run = 0; run < o.runs; ++run) {
    // Each run starts one engine further on, so no engine always runs first or last.
    for (int turn = 0; turn < kEngineCount; ++turn) {
      const int e = (run + turn) % kEngineCount;
      if (!Ran(b, e)) continue;
      std::fprintf(stderr, "compare_peers: mode %d, N = %d, run %d of %d: %s\n", b.mode, b.n,
                   run + 1, o.runs, kEngineTitles[e]);
      Report report = RunInChild(static_cast<Engine>(e), b.mode, w, dir + "/run", o.writeback_ms);
      if (!report.ok) {
        std::fprintf(stderr, "compare_peers: %s failed in mode %d, N = %d: %s\n", kEngineTitles[e],
                     b.mode, b.n, report.error);
        return false;
      }
      b.runs[e][run] = report;
      if (e == kKeyed && report.floor_beside > 0) b.floor_beside.push_back(report.floor_beside);
    }
    if (b.mode == 2) {
      double floor = FloorSeconds(dir + "/floor", std::clamp(b.n / 2, 200, 1000));
      if (floor > 0) b.floor_seconds.push_back(floor);
    }
  }
  return CheckSameWork(b);
}

}  // namespace
}  // namespace compare

int main(int argc, char** argv) {
  using namespace compare;
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string dir = EnterRunFolder("compare_peers");
  if (dir.empty()) return 1;
  if (!options.json) {
    int major = 0, minor = 0, patch = 0;
    mdb_version(&major, &minor, &patch);
    std::printf("# The keyed layer against SQLite %s and LMDB %d.%d.%d\n\n", sqlite3_libversion(),
                major, minor, patch);
    std::printf(
        "Seed %llu; 900-byte phrase records, keys of 9 and 40 bytes, a tenth of each a repeat;\n"
        "finds on each key, a tenth of them misses; full scans of each index reading every "
        "record;\ndeletes of a random half, then its re-add. Keyed: page cache of up to %d pages "
        "shared by both\nindexes, files mapped. SQLite: exclusive locking, prepared statements, "
        "one table with an\nindex on each key; as shipped (its own page cache, no mapping), and "
        "with mmap_size %.1f GiB\n(all its build allows) and a 64 MiB page cache. LMDB: "
        "records by number (MDB_APPEND while they\ngrow), a duplicate-sorted database per "
        "key. Engines rotated run by run.\nFiles in %s (removed at the end).\n",
        static_cast<unsigned long long>(options.seed), keyed::kPageCacheLimit,
        SqliteMapLimit(kMappedBytes, dir + "/map-limit.db") / double(int64_t{1} << 30),
        dir.c_str());
    if (options.writeback_ms > 0)
      std::printf("Each run's files written back every %d ms by a process beside it.\n",
                  options.writeback_ms);
  }
  bool failed = false;
  std::vector<std::pair<int, int>> blocks;  // (mode, N)
  if (options.mode1)
    for (int n : options.sizes) blocks.push_back({1, n});
  if (options.mode2)
    for (int n : options.durable_sizes) blocks.push_back({2, n});
  std::vector<std::pair<int, Block>> done;
  for (auto [mode, n] : blocks) {
    Workload w = BuildWorkload(n, options.seed);
    // The heap the drawing of the work left free goes back to the system, or a child's cache
    // would fill pages already resident and its growth would not show.
    malloc_trim(0);
    Block b;
    b.mode = mode;
    b.n = n;
    if (!RunBlock(options, dir, w, b)) {
      failed = true;
      break;
    }
    options.json ? PrintJson(b) : PrintTables(b, options.runs);
    std::fflush(stdout);
    done.push_back({mode, std::move(b)});
  }
  if (!options.json && done.size() > 1) {
    std::printf(
        "\nKeyed's anonymous memory added by a run, against N (the files' pages it maps "
        "come on top):\n\n");
    for (auto& [mode, b] : done)
      std::printf("- mode %d, N = %d: %.1f MiB\n", mode, b.n, MaxGrowth(b, kKeyed).anon / 1024.0);
  }
  if (chdir("/") != 0) failed = true;
  std::filesystem::remove_all(dir);
  if (failed) {
    std::printf("\ncompare_peers: FAILED: a run failed or the engines disagreed (see stderr).\n");
    std::fprintf(stderr, "compare_peers: FAILED\n");
  }
  return failed ? 1 : 0;
}

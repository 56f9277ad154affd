// compare_sqlite: the keyed layer and SQLite side by side on the same seeded phrase work.
//
// Mode 1 makes nothing durable until the end (one commit of our three files, one SQLite
// transaction). Mode 2 makes every operation durable: the commit of the three files through
// their log (one sync) after each one for us, autocommit with synchronous=FULL for SQLite, in WAL
// and with no journal. Every phase is timed over several runs on fresh files and the median is
// shown, with the file calls per operation counted at our seam and how many of them reached the
// kernel (the rest were copies through the seam's mappings; --no-map turns those off). Both engines
// fold what they read into a checksum, which must agree, so both did the same work.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/compare_keyed.h"
#include "bench/compare_options.h"
#include "bench/compare_sqlite_engine.h"
#include "bench/compare_workload.h"

namespace compare {
namespace {

struct Options {
  std::vector<int> sizes = {20000, 100000};  // N of mode 1
  int durable_size = 2000;                   // N of mode 2: an fsync per operation is slow
  int runs = 5;
  uint64_t seed = 1994;
  int sqlite_cache_kib = 0;  // 0: SQLite's own default
  bool mode1 = true, mode2 = true;
  bool map_files = true;  // false: the keyed layer's files are not mapped, every transfer is a call
};

// The program's state: the options, the temporary folder, and whether all went well.
struct Bench {
  Options options;
  std::string dir;  // removed at the end
  bool failed = false;
};

const char* const kUsage =
    "usage: compare_sqlite [--n N[,N...]] [--durable-n N] [--runs R] [--seed S]\n"
    "                      [--mode 1|2|all] [--sqlite-cache-kib K] [--no-map] [--quick]\n"
    "  --n          record counts of mode 1 (default 20000,100000)\n"
    "  --durable-n  record count of mode 2, a flush per operation (default 2000)\n"
    "  --runs       runs per figure, the median is shown (default 5)\n"
    "  --sqlite-cache-kib  SQLite's page cache in KiB (default SQLite's own)\n"
    "  --no-map     the keyed layer reads and writes through system calls only\n"
    "  --quick      --n 2000 --durable-n 200 --runs 3\n";

bool ParseOptions(int argc, char** argv, Options& o) {
  bool read = ForEachArgument(argc, argv, [&o](const std::string& arg, auto next) {
    std::string v;
    if (arg == "--quick") {
      o.sizes = {2000};
      o.durable_size = 200;
      o.runs = 3;
    } else if (arg == "--n" && next(v)) {
      return ParseSizes(v, o.sizes);
    } else if (arg == "--no-map") {
      o.map_files = false;
    } else if (arg == "--durable-n" && next(v)) {
      o.durable_size = std::atoi(v.c_str());
    } else if (arg == "--runs" && next(v)) {
      o.runs = std::atoi(v.c_str());
    } else if (arg == "--sqlite-cache-kib" && next(v)) {
      o.sqlite_cache_kib = std::atoi(v.c_str());
    } else if (arg == "--seed" && next(v)) {
      o.seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (arg == "--mode" && next(v)) {
      o.mode1 = v == "1" || v == "all";
      o.mode2 = v == "2" || v == "all";
    } else {
      return false;
    }
    return true;
  });
  return read && o.durable_size >= 20 && o.sqlite_cache_kib >= 0 && o.runs >= 1 &&
         (o.mode1 || o.mode2);
}

// A fresh, empty folder for one run.
std::string RunDir(Bench& bench) {
  std::string run = bench.dir + "/run";
  std::filesystem::remove_all(run);
  std::filesystem::create_directory(run);
  return run;
}

// Runs of one engine in one configuration, kept for the medians.
struct Series {
  std::string name;
  std::vector<RunResult> runs;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double MedianSeconds(const Series& s, int phase) {
  std::vector<double> v;
  for (const RunResult& r : s.runs) v.push_back(r.phases[phase].seconds);
  return Median(v);
}

double PerOp(double seconds, uint64_t ops) {
  return ops ? seconds * 1e6 / ops : 0;
}

// The 2x goal holds for the work phases; the final flush is shown for the whole picture.
const char* GoalText(Phase phase, double ratio) {
  if (phase == Phase::kFinish) return "-";
  return ratio >= 2 ? "met" : "MISSED";
}

double KernelCallsPerOp(const PhaseResult& r) {
  return r.ops ? static_cast<double>(r.kernel) / r.ops : 0;
}

double CallsPerOp(const PhaseResult& r, keyed::SeamCall call) {
  return r.ops ? static_cast<double>(r.seam[static_cast<int>(call)]) / r.ops : 0;
}

// Opens, creates, size queries, closes and cuts.
double OtherCallsPerOp(const PhaseResult& r) {
  uint64_t other = 0;
  for (keyed::SeamCall call :
       {keyed::SeamCall::kOpen, keyed::SeamCall::kCreate, keyed::SeamCall::kSize,
        keyed::SeamCall::kClose, keyed::SeamCall::kTruncate})
    other += r.seam[static_cast<int>(call)];
  return r.ops ? static_cast<double>(other) / r.ops : 0;
}

// Every run of `other` must have read what the keyed runs read.
void CheckSameWork(Bench& bench, const Series& ours, const Series& other) {
  for (size_t run = 0; run < other.runs.size(); ++run)
    for (int p = 0; p < kPhaseCount; ++p) {
      const PhaseResult& a = ours.runs[run].phases[p];
      const PhaseResult& b = other.runs[run].phases[p];
      if (a.ops != b.ops || a.checksum != b.checksum) {
        std::printf(
            "MISMATCH in %s, run %zu: keyed %llu ops checksum %016llx, %s %llu ops %016llx\n",
            PhaseName(static_cast<Phase>(p)), run + 1, static_cast<unsigned long long>(a.ops),
            static_cast<unsigned long long>(a.checksum), other.name.c_str(),
            static_cast<unsigned long long>(b.ops), static_cast<unsigned long long>(b.checksum));
        bench.failed = true;
      }
    }
}

bool Record(Bench& bench, Series& series, RunResult run) {
  if (!run.ok) {
    std::printf("%s failed: %s\n", series.name.c_str(), run.error.c_str());
    bench.failed = true;
    return false;
  }
  series.runs.push_back(std::move(run));
  return true;
}

void PrintFindReads(const char* index, const FindReads& r) {
  std::printf("| %-12s | %6d | %5llu | %9.2f | %8llu | %9.2f | %8llu | %-4s |\n", index, r.height,
              static_cast<unsigned long long>(r.finds), r.cold_mean,
              static_cast<unsigned long long>(r.cold_max), r.warm_mean,
              static_cast<unsigned long long>(r.warm_max),
              r.cold_max <= static_cast<uint64_t>(r.height) + 1 ? "met" : "MISS");
}

void RunAtEnd(Bench& bench, int n) {
  Workload w = BuildWorkload(n, bench.options.seed);
  Series ours{"keyed", {}}, theirs{"sqlite", {}};
  for (int run = 0; run < bench.options.runs; ++run) {
    if (!Record(bench, ours, RunKeyed(w, RunDir(bench), false, run == 0, bench.options.map_files)))
      return;
    if (!Record(bench, theirs,
                RunSqlite(w, RunDir(bench) + "/phrase.db", Durability::kAtEnd,
                          bench.options.sqlite_cache_kib)))
      return;
  }
  CheckSameWork(bench, ours, theirs);

  std::printf("\n## Mode 1, N = %d: no flush until the end, one SQLite transaction\n\n", n);
  std::printf("Median of %d runs. Seam calls per operation are the same in every run.\n\n",
              bench.options.runs);
  std::printf(
      "| phase        |    ops | keyed ms | SQLite ms | SQLite/keyed | 2x goal "
      "| keyed us/op | read/op | write/op | sync/op | other/op | kernel/op |\n");
  std::printf(
      "|--------------|--------|----------|-----------|--------------|---------"
      "|-------------|---------|----------|---------|----------|-----------|\n");
  const RunResult& first = ours.runs[0];
  for (int p = 0; p < kPhaseCount; ++p) {
    const PhaseResult& r = first.phases[p];
    double k = MedianSeconds(ours, p), s = MedianSeconds(theirs, p);
    std::printf(
        "| %-12s | %6llu | %8.2f | %9.2f | %12.2f | %-7s | %11.2f | %7.2f | %8.2f | %7.2f "
        "| %8.2f | %9.2f |\n",
        PhaseName(static_cast<Phase>(p)), static_cast<unsigned long long>(r.ops), k * 1e3, s * 1e3,
        s / k, GoalText(static_cast<Phase>(p), s / k), PerOp(k, r.ops),
        CallsPerOp(r, keyed::SeamCall::kRead), CallsPerOp(r, keyed::SeamCall::kWrite),
        CallsPerOp(r, keyed::SeamCall::kSync), OtherCallsPerOp(r), KernelCallsPerOp(r));
  }
  double k_total = 0, s_total = 0;
  for (int p = 0; p < kPhaseCount; ++p) {
    k_total += MedianSeconds(ours, p);
    s_total += MedianSeconds(theirs, p);
  }
  std::printf(
      "| %-12s |        | %8.2f | %9.2f | %12.2f |         |             |         "
      "|          |         |          |           |\n",
      "all phases", k_total * 1e3, s_total * 1e3, s_total / k_total);

  std::printf(
      "\nSeam reads of one find (IndexFindExact, DataRead on a hit) on the finished files,"
      " N = %d;\ncold: right after IndexClose and IndexOpen emptied the index's pages from the"
      " cache; warm: the same find again.\nGoal: at most the tree's height plus one.\n\n",
      n);
  std::printf(
      "| index        | height | finds | cold mean | cold max | warm mean | warm max "
      "| goal |\n");
  std::printf(
      "|--------------|--------|-------|-----------|----------|-----------|----------"
      "|------|\n");
  PrintFindReads("9-byte key", first.short_reads);
  PrintFindReads("40-byte key", first.long_reads);
}

// The syncs an operation of a phase should make: one, the log's, when it changed anything.
int ExpectedSyncs(Phase phase) {
  switch (phase) {
    case Phase::kAppend:
    case Phase::kDelete:
    case Phase::kReadd:
      return 1;  // the record file and both indexes changed: one commit
    default:
      return 0;  // nothing changed
  }
}

// Whether a phase made the syncs wanted: one a changing operation, plus the checkpoints (the
// three files, the log and at the first one the folder, five at most), of which there is one
// for each 64 MiB of log at most (the bound allows one each 8 MiB); an operation puts less
// than 16 KiB into it.
bool SyncsMet(const PhaseResult& r, int wanted) {
  const uint64_t syncs = r.seam[static_cast<int>(keyed::SeamCall::kSync)];
  const uint64_t base = r.ops * static_cast<uint64_t>(wanted);
  const uint64_t checkpoints = wanted == 0 ? 0 : r.ops / 512 + 1;
  return syncs >= base && syncs <= base + 5 * checkpoints;
}

void RunEveryOp(Bench& bench) {
  int n = bench.options.durable_size;
  Workload w = BuildWorkload(n, bench.options.seed);
  Series ours{"keyed", {}}, unflushed{"keyed unflushed", {}};
  Series wal{"sqlite WAL", {}}, nojournal{"sqlite journal off", {}};
  for (int run = 0; run < bench.options.runs; ++run) {
    if (!Record(bench, ours, RunKeyed(w, RunDir(bench), true, false, bench.options.map_files)) ||
        !Record(bench, unflushed,
                RunKeyed(w, RunDir(bench), false, false, bench.options.map_files)) ||
        !Record(bench, wal,
                RunSqlite(w, RunDir(bench) + "/phrase.db", Durability::kSqliteWal,
                          bench.options.sqlite_cache_kib)) ||
        !Record(bench, nojournal,
                RunSqlite(w, RunDir(bench) + "/phrase.db", Durability::kSqliteNoJournal,
                          bench.options.sqlite_cache_kib)))
      return;
  }
  CheckSameWork(bench, ours, wal);
  CheckSameWork(bench, ours, nojournal);

  std::printf("\n## Mode 2, N = %d: every operation made durable\n\n", n);
  std::printf(
      "N is smaller here because every change waits for the disk. Keyed: the commit of the "
      "three files\n(one sync of the log) after every operation (a find and a scan step too; "
      "they commit nothing).\nSQLite: autocommit, synchronous=FULL. Median of %d runs, "
      "microseconds per operation.\nSyncs wanted: one a changing operation, plus four or five a "
      "checkpoint (the log past 64 MiB).\n\n",
      bench.options.runs);
  std::printf(
      "| phase        |   ops | keyed us/op | WAL us/op | WAL/keyed | no-journal us/op "
      "| no-journal/keyed | read/op | write/op | sync/op | syncs wanted |\n");
  std::printf(
      "|--------------|-------|-------------|-----------|-----------|------------------"
      "|------------------|---------|----------|---------|--------------|\n");
  const RunResult& first = ours.runs[0];
  for (int p = 0; p < kPhaseCount - 1; ++p) {  // nothing is left to flush at the end
    const PhaseResult& r = first.phases[p];
    double k = PerOp(MedianSeconds(ours, p), r.ops);
    double a = PerOp(MedianSeconds(wal, p), r.ops);
    double b = PerOp(MedianSeconds(nojournal, p), r.ops);
    double syncs = CallsPerOp(r, keyed::SeamCall::kSync);
    int wanted = ExpectedSyncs(static_cast<Phase>(p));
    std::printf(
        "| %-12s | %5llu | %11.1f | %9.1f | %9.2f | %16.1f | %16.2f | %7.2f | %8.2f "
        "| %7.2f | %3d %-8s |\n",
        PhaseName(static_cast<Phase>(p)), static_cast<unsigned long long>(r.ops), k, a, a / k, b,
        b / k, CallsPerOp(r, keyed::SeamCall::kRead), CallsPerOp(r, keyed::SeamCall::kWrite), syncs,
        wanted, SyncsMet(r, wanted) ? "met" : "MISSED");
  }

  std::printf(
      "\nWhat the flush after a read-only operation costs the keyed layer (same N, same "
      "work, without any flush):\n\n");
  std::printf(
      "| phase        | flushed us/op | unflushed us/op | flushed read/op | unflushed "
      "read/op | flushed write/op |\n");
  std::printf(
      "|--------------|---------------|-----------------|-----------------|----------"
      "---------|------------------|\n");
  for (Phase phase : {Phase::kFind9, Phase::kFind40, Phase::kScan9, Phase::kScan40}) {
    int p = static_cast<int>(phase);
    const PhaseResult& f = first.phases[p];
    const PhaseResult& u = unflushed.runs[0].phases[p];
    std::printf("| %-12s | %13.2f | %15.2f | %15.2f | %17.2f | %16.2f |\n", PhaseName(phase),
                PerOp(MedianSeconds(ours, p), f.ops), PerOp(MedianSeconds(unflushed, p), u.ops),
                CallsPerOp(f, keyed::SeamCall::kRead), CallsPerOp(u, keyed::SeamCall::kRead),
                CallsPerOp(f, keyed::SeamCall::kWrite));
  }
}

}  // namespace
}  // namespace compare

int main(int argc, char** argv) {
  compare::Bench bench;
  if (!compare::ParseOptions(argc, argv, bench.options)) {
    std::fputs(compare::kUsage, stderr);
    return 2;
  }
  bench.dir = compare::EnterRunFolder("compare_sqlite");
  if (bench.dir.empty()) return 1;
  std::printf("# The keyed layer against SQLite %s\n\n", sqlite3_libversion());
  const int sqlite_kib = bench.options.sqlite_cache_kib ? bench.options.sqlite_cache_kib
                                                        : compare::SqliteDefaultCacheKib();
  std::printf(
      "Seed %llu; 900-byte phrase records, keys of 9 and 40 bytes, a tenth of each a repeat;\n"
      "finds on each key, a tenth of them misses; deletes of a random half, then its re-add.\n"
      "Keyed: page cache of up to %d pages shared by both indexes. SQLite: page cache of "
      "%d KiB,\nexclusive locking, prepared statements, one table with an index on each key.\n"
      "Files in %s (removed at the end).\n",
      static_cast<unsigned long long>(bench.options.seed), keyed::kPageCacheLimit, sqlite_kib,
      bench.dir.c_str());
  std::fflush(stdout);
  if (bench.options.mode1)
    for (int n : bench.options.sizes) {
      compare::RunAtEnd(bench, n);
      std::fflush(stdout);
    }
  if (bench.options.mode2) compare::RunEveryOp(bench);
  if (chdir("/") != 0) bench.failed = true;
  std::filesystem::remove_all(bench.dir);
  if (bench.failed) std::printf("\nSome runs failed or disagreed: see above.\n");
  return bench.failed ? 1 : 0;
}

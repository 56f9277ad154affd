// Power loss: a session of each program runs with the file seam watched; every sync keeps an
// image of its file, every write and cut since a file's last sync is remembered. At many cut
// points the files (the three and the log) are made again as a machine that lost power there
// could leave them: the last synced image of each, plus a random subset of the later writes
// and cuts, some writes torn at a sector boundary. On every such set of files the program
// starts (its log's recovery) and ends; then keycheck must find the files sound without a
// rebuild, they serve every operation of the layer without a fatal error, every command
// finished before the cut is there, and the one running at the cut is there whole or not at
// all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "forms/fatal_report.h"
#include "keyed/keyed.h"
#include "keyed/log.h"
#include "tests/reliability/program_driver.h"
#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

constexpr int kBaseRecords = 55;
constexpr int kSessionCommands = 40;
constexpr int kCuts = 300;
constexpr size_t kSector = 512;

using keyed::SeamCall;
using Records = std::map<std::string, Known>;

// What the seam saw, in call order.
struct Watched {
  struct Write {
    uint64_t call;      // the seam call's number
    uint64_t offset;    // a cut: the length cut to
    std::string bytes;  // what reached the file
    bool cut = false;
  };
  struct Sync {
    uint64_t call;
    std::string image;  // the whole file right after the sync
  };
  std::map<std::string, std::vector<Write>> writes;  // by file name
  std::map<std::string, std::vector<Sync>> syncs;
  std::vector<uint64_t> finished_at;  // the last call of each finished command
};

std::string FileBytes(const std::string& name) {
  return ReadFileText(name);
}

void PutFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Watches `seam` from now on. `calls` counts every call.
void Watch(keyed::FileSeam& seam, Watched& watched, uint64_t& calls) {
  auto names = std::make_shared<std::map<int, std::string>>();
  seam.observer = [&watched, &calls, names](const keyed::SeamEvent& e) {
    ++calls;
    if ((e.call == SeamCall::kOpen || e.call == SeamCall::kCreate) && e.handle >= 0)
      (*names)[e.handle] = std::string(e.name);
    if (e.call == SeamCall::kCreate && e.handle >= 0)
      watched.syncs[std::string(e.name)].push_back({calls, ""});  // a new empty file
    if (e.call == SeamCall::kWrite && e.done > 0) {
      watched.writes[(*names)[e.handle]].push_back(
          {calls, e.offset, std::string(static_cast<const char*>(e.bytes), e.done)});
    }
    if (e.call == SeamCall::kTruncate && e.result == 0)
      watched.writes[(*names)[e.handle]].push_back({calls, e.size, "", true});
    if (e.call == SeamCall::kSync && e.result == 0) {
      const std::string& name = (*names)[e.handle];
      // A folder's sync (it makes the names of files created in it durable) keeps no image.
      const bool folder = std::filesystem::is_directory(name);
      watched.syncs[name].push_back({calls, folder ? "" : FileBytes(name)});
    }
  };
}

// The file `name` as power lost after call `cut` may leave it.
// `pending` counts the writes after the last sync, `lost` those left out.
// `may_lose`: false for a kill, which loses no write (every one up to the cut reaches the file).
std::string ImageAt(const Watched& watched, const std::string& name, const std::string& base,
                    uint64_t cut, std::mt19937& rng, int* pending, int* lost, int* torn,
                    bool may_lose = true) {
  std::string image = base;
  uint64_t synced_at = 0;
  if (auto it = watched.syncs.find(name); it != watched.syncs.end()) {
    for (const Watched::Sync& s : it->second) {
      if (s.call > cut) break;
      image = s.image;
      synced_at = s.call;
    }
  }
  if (auto it = watched.writes.find(name); it != watched.writes.end()) {
    for (const Watched::Write& w : it->second) {
      if (w.call <= synced_at) continue;
      if (w.call > cut) break;
      ++*pending;
      if (may_lose && rng() % 2) {  // this write never reached the disk
        ++*lost;
        continue;
      }
      if (w.cut) {
        image.resize(w.offset, '\0');
        continue;
      }
      std::string bytes = w.bytes;
      if (may_lose && rng() % 4 == 0 && bytes.size() > kSector) {  // torn: its first sectors
        bytes.resize(kSector * (1 + rng() % (bytes.size() / kSector)));
        ++*torn;
      }
      if (image.size() < w.offset + bytes.size()) image.resize(w.offset + bytes.size(), '\0');
      image.replace(w.offset, bytes.size(), bytes);
    }
  }
  return image;
}

// Every operation of the layer on the files in the current directory: open, each index
// stepped through, every slot read, each first key found again. Answers the fatal error, 0
// when there was none.
int UseEverything(Which which) {
  const keycheck::ProgramSpec& layout = keycheck::SpecOf(CheckOf(which));
  console::Console con;
  console::MemoryStart(con, console::DateTime{});
  keyed::Kit kit;
  keyed::KitInit(kit, forms::FatalReportOn(con));
  keyed::DataFile data;
  keyed::IndexFile indexes[2];
  keyed::DataOpen(kit, data, layout.data_name, static_cast<uint16_t>(layout.record_size));
  std::vector<uint8_t> record(layout.record_size);
  for (int32_t n = 1; n < keyed::DataLength(kit, data) && !kit.halted; ++n)
    keyed::DataRead(kit, data, n, record.data());
  for (int i = 0; i < 2 && !kit.halted; ++i) {
    keyed::IndexOpen(kit, indexes[i], layout.indexes[i].name,
                     static_cast<uint8_t>(layout.indexes[i].key_length), true);
    std::vector<std::string> keys;
    int32_t number = 0;
    std::string key;
    for (int steps = 0; steps < 100000 && !kit.halted; ++steps) {
      keyed::IndexStepNext(kit, indexes[i], number, key);
      if (!kit.StatusOk) break;
      keyed::DataRead(kit, data, number, record.data());
      keys.push_back(key);
    }
    for (std::string& k : keys) {
      if (kit.halted) break;
      keyed::IndexFindExact(kit, indexes[i], number, k);
    }
  }
  const int error = kit.last_error;
  for (keyed::IndexFile& index : indexes) keyed::IndexClose(kit, index);
  keyed::DataClose(kit, data);
  keyed::KitRelease(kit);
  return error;
}

struct Figures {
  int cuts = 0;
  int writes_lost = 0;  // cuts where at least one unsynced write was lost
  int torn = 0;
  int replayed = 0;  // cuts where the start applied committed commands from the log
};

// `small_bounds`: the log moves pending bytes out of memory past 2 KB, checkpoints past 24 KB and
// grows in steps of 4 KB, so the session also writes records straight past the files' ends,
// reuses its log and grows it.
void PowerLoss(Which which, bool small_bounds) {
  ScratchFolder folder;
  const keycheck::ProgramSpec& layout = keycheck::SpecOf(CheckOf(which));
  const std::string log_name = keyed::LogFileName(NameOf(which));
  const std::vector<std::string> names = {layout.data_name, layout.indexes[0].name,
                                          layout.indexes[1].name, log_name};
  // The files the session starts from, synced.
  Records records;
  {
    ProgramRun base;
    ASSERT_TRUE(StartRun(base, which));
    for (const Command& add : PlanAdds(which, 3, kBaseRecords)) {
      ScriptCommand(base, add);
      Pass(base);
      Apply(add, records);
    }
    ASSERT_EQ(EndRun(base), 0);
  }
  std::map<std::string, std::string> base_files;
  for (const std::string& name : names) base_files[name] = FileBytes(name);

  const uint32_t seed = static_cast<uint32_t>(std::random_device{}());
  std::printf("power loss of %s: seed %u\n", NameOf(which), seed);
  std::mt19937 rng(seed);
  const std::vector<Command> plan = PlanCommands(which, rng(), kSessionCommands, records);
  Watched watched;
  uint64_t calls = 0;
  {
    ProgramRun run;
    ASSERT_TRUE(
        StartRun(run, which, [&](forms::Program& program) { Watch(program.kit.seam, watched, calls); }));
    if (small_bounds) keyed::LogSetBounds(run.program().kit, 2048, 24 * 1024, 4096);
    for (const Command& command : plan) {
      ScriptCommand(run, command);
      Pass(run);
      watched.finished_at.push_back(calls);
    }
    ASSERT_EQ(EndRun(run), 0);
  }

  Figures figures;
  keyed::FileSeam probe_seam;
  for (int c = 0; c < kCuts; ++c) {
    const uint64_t cut = 1 + rng() % calls;
    folder.Empty();
    int pending = 0, lost = 0, torn = 0;
    for (const std::string& name : names) {
      PutFile(name, ImageAt(watched, name, base_files.at(name), cut, rng, &pending, &lost, &torn));
    }
    ++figures.cuts;
    figures.torn += torn;
    if (lost > 0) ++figures.writes_lost;
    Records expected = records;
    size_t finished = 0;
    while (finished < plan.size() && watched.finished_at[finished] <= cut)
      Apply(plan[finished++], expected);
    const std::string uncertain = finished < plan.size() ? plan[finished].record.key : "";
    const std::string what = std::string(NameOf(which)) + " cut after call " + std::to_string(cut) +
                             " of " + std::to_string(calls) + ", " + std::to_string(finished) +
                             " commands finished";

    // The start recovers from the log; the files left after a clean end are checked.
    const bool log_held_commands =
        keyed::LogCommittedCommands(
            probe_seam, log_name,
            {layout.data_name, layout.indexes[0].name, layout.indexes[1].name}) > 0;
    if (log_held_commands) ++figures.replayed;
    {
      ProgramRun again;
      ASSERT_TRUE(StartRun(again, which)) << what << ": the start met a fatal error";
      ASSERT_EQ(EndRun(again), 0) << what;
    }
    EXPECT_TRUE(FileBytes(log_name).empty()) << what << ": the log is not empty after a clean end";
    const std::vector<std::string> problems = keycheck::CheckProgramFiles(".", CheckOf(which));
    EXPECT_EQ(keycheck::CountDamage(problems), 0)
        << what << ": " << (problems.empty() ? "" : problems.front());
    EXPECT_EQ(UseEverything(which), 0) << what;
    // The records of finished commands are all there; the one running at the cut is there as
    // before it or as after it.
    std::map<std::string, Known> live;
    for (const auto& [number, known] : LiveRecords(which)) live[known.key] = known;
    Records after = expected;
    if (finished < plan.size()) Apply(plan[finished], after);
    for (const auto& [key, known] : expected) {
      if (key == uncertain) continue;
      auto it = live.find(key);
      ASSERT_TRUE(it != live.end()) << what << ": \"" << key << "\" is lost";
      EXPECT_EQ(it->second.text, known.text) << what << ": \"" << key << "\" reads otherwise";
    }
    if (!uncertain.empty()) {
      auto now = live.find(uncertain);
      auto before = expected.find(uncertain);
      auto later = after.find(uncertain);
      auto same = [&](Records::const_iterator it, const Records& in) {
        return now == live.end() ? it == in.end()
                                 : it != in.end() && it->second.text == now->second.text;
      };
      EXPECT_TRUE(same(before, expected) || same(later, after))
          << what << ": \"" << uncertain << "\" is neither as before nor as after its command";
    }
    EXPECT_TRUE(live.size() == expected.size() || live.size() == after.size())
        << what << ": " << live.size() << " records";
    if (testing::Test::HasFailure()) return;
  }
  std::printf(
      "power loss of %s: %d cuts (%d losing unsynced writes, %d writes torn), %d of them "
      "with committed commands in the log; all sound after the start\n",
      NameOf(which), figures.cuts, figures.writes_lost, figures.torn, figures.replayed);
}

// Whether the file `name` is there after call `stop`: made (created or written) by then, and,
// after a power loss, its name made durable by a sync of the folder since, or by chance.
bool ThereAt(const Watched& watched, const std::string& name, uint64_t stop, bool power_lost,
             bool made_before, std::mt19937& rng) {
  uint64_t made = made_before ? 0 : UINT64_MAX;
  if (auto it = watched.syncs.find(name); it != watched.syncs.end() && !it->second.empty())
    made = std::min(made, it->second.front().call);
  if (auto it = watched.writes.find(name); it != watched.writes.end() && !it->second.empty())
    made = std::min(made, it->second.front().call);
  if (made > stop) return false;
  if (!power_lost) return true;
  if (auto it = watched.syncs.find("."); it != watched.syncs.end())
    for (const Watched::Sync& s : it->second)
      if (s.call >= made && s.call <= stop) return true;
  return rng() % 2 == 0;
}

// A first start in an empty folder (the form shown, then Esc), stopped at every seam call of
// it: killed there (every write made so far reaches the files, none after), and cut there by a
// power loss (each file as last synced and some of the later writes, some torn; a name the
// folder's sync has not made durable there or not). Each time the next start must open without
// an error and keycheck find the files sound: missing and made again, or whole.
void FirstStartStopped(Which which) {
  ScratchFolder folder;
  const keycheck::ProgramSpec& layout = keycheck::SpecOf(CheckOf(which));
  const std::string log_name = keyed::LogFileName(NameOf(which));
  const std::vector<std::string> names = {layout.data_name, layout.indexes[0].name,
                                          layout.indexes[1].name, log_name};
  Watched watched;
  uint64_t calls = 0;
  {
    ProgramRun run;
    ASSERT_TRUE(
        StartRun(run, which, [&](forms::Program& program) { Watch(program.kit.seam, watched, calls); }));
    ASSERT_EQ(EndRun(run), 0);
  }
  const uint32_t seed = static_cast<uint32_t>(std::random_device{}());
  std::printf("first start of %s stopped at each of %ju calls: seed %u\n", NameOf(which),
              static_cast<uintmax_t>(calls), seed);
  std::mt19937 rng(seed);
  for (uint64_t stop = 0; stop <= calls; ++stop) {
    for (const bool power_lost : {false, true, true}) {
      folder.Empty();
      int pending = 0, lost = 0, torn = 0;
      for (const std::string& name : names) {
        // The log is made by the lock before the first seam call, not synced.
        if (!ThereAt(watched, name, stop, power_lost, name == log_name, rng)) continue;
        std::string image;
        if (power_lost) {
          image = ImageAt(watched, name, "", stop, rng, &pending, &lost, &torn);
        } else {
          std::mt19937 keep_all(0);  // a kill loses no write: every one up to the stop, whole
          image = ImageAt(watched, name, "", stop, keep_all, &pending, &lost, &torn, false);
        }
        PutFile(name, image);
      }
      const std::string what = std::string(NameOf(which)) + (power_lost ? " cut" : " killed") +
                               " after call " + std::to_string(stop) + " of its first start";
      {
        ProgramRun again;
        ASSERT_TRUE(StartRun(again, which))
            << what << ": the next start met a fatal error " << again.program().kit.last_error;
        ASSERT_EQ(EndRun(again), 0) << what;
      }
      const std::vector<std::string> problems = keycheck::CheckProgramFiles(".", CheckOf(which));
      EXPECT_EQ(keycheck::CountDamage(problems), 0)
          << what << ": " << (problems.empty() ? "" : problems.front());
      EXPECT_EQ(UseEverything(which), 0) << what;
      if (testing::Test::HasFailure()) return;
    }
  }
}

// One command in an empty folder that creates a record file and two indexes and fills them
// with 16,000 records, then commits: the files take their bytes as they are written and are
// synced before the commit, whose log holds no frame of their bytes. With `committed_first`,
// an earlier command created the files and committed them empty (as a program's start does),
// so the records go to the file past its committed end as the command spills, and its flush
// starts the disk on them before it stages the indexes' pages. Killed or cut by a power loss
// at calls spread over the command (each file as last synced plus some later writes, some
// torn), the next start leaves the files whole, or as they were before it (none of them, for
// files it creates).
void LongCommandStopped(bool committed_first) {
  ScratchFolder folder;
  const std::vector<std::string> files = {"P.DAT", "P.I1", "P.I2"};
  const std::vector<std::string> names = {"P.DAT", "P.I1", "P.I2", "P.LOG"};
  constexpr uint16_t kRecordSize = 300;
  struct Side {
    console::Console con;
    keyed::Kit kit;
    keyed::DataFile data;
    keyed::IndexFile indexes[2];
  };
  Watched watched;
  uint64_t calls = 0;
  auto start = [&](Side& side, bool watch) {
    console::MemoryStart(side.con, console::DateTime{});
    keyed::KitInit(side.kit, forms::FatalReportOn(side.con));
    if (watch) Watch(side.kit.seam, watched, calls);
    keyed::LogOpen(side.kit, "P.LOG", files);
  };
  auto release = [](Side& side) {
    for (keyed::IndexFile& index : side.indexes) keyed::IndexClose(side.kit, index);
    keyed::DataClose(side.kit, side.data);
    keyed::LogClose(side.kit);
    keyed::KitRelease(side.kit);
  };
  std::map<std::string, std::string> before, after;  // before: none of the files
  uint64_t first_stop = 1;
  {
    Side side;
    start(side, true);
    keyed::DataCreate(side.kit, side.data, files[0], kRecordSize);
    keyed::IndexCreate(side.kit, side.indexes[0], files[1], 9, false);
    keyed::IndexCreate(side.kit, side.indexes[1], files[2], 30, true);
    if (committed_first) {
      keyed::LogCommit(side.kit);
      ASSERT_FALSE(side.kit.halted);
      for (const std::string& name : files) before[name] = FileBytes(name);
      first_stop = calls + 1;
    }
    std::vector<uint8_t> record(kRecordSize);
    for (int i = 0; i < 16000; ++i) {
      std::snprintf(reinterpret_cast<char*>(record.data()), kRecordSize, "record %d", i);
      int32_t number = 0;
      keyed::DataAppend(side.kit, side.data, number, record.data());
      std::string key = std::to_string(100000000 + i * 7919 % 16000);
      keyed::IndexInsert(side.kit, side.indexes[0], number, key);
      key = std::string(20, 'k') + std::to_string(i % 977);
      keyed::IndexInsert(side.kit, side.indexes[1], number, key);
    }
    keyed::FlushTogether(side.kit, side.data, {&side.indexes[0], &side.indexes[1]});
    ASSERT_FALSE(side.kit.halted);
    side.kit.seam.observer = nullptr;
    for (const std::string& name : files) after[name] = FileBytes(name);
    release(side);
  }
  const uint32_t seed = static_cast<uint32_t>(std::random_device{}());
  std::printf("a command %s, stopped at calls %ju to %ju: seed %u\n",
              committed_first ? "on files committed empty" : "creating its files",
              static_cast<uintmax_t>(first_stop), static_cast<uintmax_t>(calls), seed);
  std::mt19937 rng(seed);
  int whole = 0, none = 0;
  // Forty stops spread over the command, and each of its last dozen calls (its syncs and the
  // commit's write among them).
  const uint64_t spread = std::max<uint64_t>(1, (calls - first_stop) / 40);
  for (uint64_t stop = first_stop; stop <= calls;
       stop = stop + 12 >= calls ? stop + 1 : std::min(stop + spread, calls - 12)) {
    for (const bool power_lost : {false, true, true}) {
      folder.Empty();
      int pending = 0, lost = 0, torn = 0;
      for (const std::string& name : names) {
        if (!ThereAt(watched, name, stop, power_lost, false, rng)) continue;
        std::mt19937 keep_all(0);
        PutFile(name, power_lost ? ImageAt(watched, name, "", stop, rng, &pending, &lost, &torn)
                                 : ImageAt(watched, name, "", stop, keep_all, &pending, &lost,
                                           &torn, false));
      }
      const std::string what =
          std::string(power_lost ? "cut" : "killed") + " after call " + std::to_string(stop);
      Side again;
      start(again, false);
      ASSERT_FALSE(again.kit.halted) << what << ": the start met fatal error "
                                     << again.kit.last_error;
      keyed::KitRelease(again.kit);
      std::map<std::string, std::string> left;
      for (const std::string& name : files)
        if (std::filesystem::exists(name)) left[name] = FileBytes(name);
      EXPECT_TRUE(left == before || left == after) << what << ": " << left.size() << " files left";
      whole += left == after;
      none += left == before;
      if (testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(whole, 0);
  EXPECT_GT(none, 0);
}

TEST(PowerLoss, ACommandThatCreatesItsFilesIsWholeOrNoneOfThem) {
  LongCommandStopped(/*committed_first=*/false);
}

TEST(PowerLoss, ALongCommandOnCommittedFilesIsWholeOrNotAtAll) {
  LongCommandStopped(/*committed_first=*/true);
}

TEST(PowerLoss, AKestovaFirstStartStoppedAtAnyCallLeavesAFolderThatOpens) {
  FirstStartStopped(Which::kKestova);
}

TEST(PowerLoss, ATelvarinFirstStartStoppedAtAnyCallLeavesAFolderThatOpens) {
  FirstStartStopped(Which::kTelvarin);
}

TEST(PowerLoss, KestovaFilesFromSyncedImagesAndSomeLaterWrites) {
  PowerLoss(Which::kKestova, false);
}

TEST(PowerLoss, TelvarinFilesFromSyncedImagesAndSomeLaterWrites) {
  PowerLoss(Which::kTelvarin, false);
}

TEST(PowerLoss, KestovaWithALogThatSpillsAndIsReused) {
  PowerLoss(Which::kKestova, true);
}

TEST(PowerLoss, TelvarinWithALogThatSpillsAndIsReused) {
  PowerLoss(Which::kTelvarin, true);
}

}  // namespace
}  // namespace reliability

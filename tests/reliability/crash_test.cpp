// Crashes: sessions of both programs run in a child process on the in-memory console and are
// killed with SIGKILL at a point of their own progress (progress_kill.h): right after a seam
// call drawn from all the session makes (start-up, every command, the shutdown), or a few
// microseconds after it, so that kills also land inside the calls and copies that follow.
// The child tells which commands it has finished (their files flushed). Afterwards every
// record of a finished command is in the record file and reads back the same; the program
// starts on what is left, and a rebuild of both indexes from the utility menu makes keycheck
// find the files sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/reliability/program_driver.h"
#include "tests/reliability/progress_kill.h"
#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

constexpr int kBaseRecords = 55;  // two levels in the first index before the session starts
constexpr int kSessionCommands = 30;
// Per program. Under the sanitizers a fork copies a large address space: fewer runs there.
#ifdef RELIABILITY_SANITIZED
constexpr int kKilledRuns = 100;
#else
constexpr int kKilledRuns = 500;
#endif
// A timed kill comes this long after its seam call at most: long enough to reach into the
// calls that follow, short enough to stay in the command.
constexpr long kMaxKillDelayNs = 20000;

using Records = std::map<std::string, Known>;
using Files = std::map<std::string, std::string>;

std::vector<std::string> FileNames(Which which) {
  const keycheck::ProgramSpec& layout = keycheck::SpecOf(CheckOf(which));
  return {layout.data_name, layout.indexes[0].name, layout.indexes[1].name};
}

Files SaveFiles(Which which) {
  Files files;
  for (const std::string& name : FileNames(which)) files[name] = ReadFileText(name);
  return files;
}

void RestoreFiles(const Files& files) {
  for (const auto& [name, bytes] : files) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
}

// The files a session starts from, made by the program itself.
Files MakeBase(Which which, Records* records) {
  ProgramRun run;
  EXPECT_TRUE(StartRun(run, which));
  for (const Command& add : PlanAdds(which, 7, kBaseRecords)) {
    ScriptCommand(run, add);
    Pass(run);
    Apply(add, *records);
  }
  EXPECT_EQ(EndRun(run), 0);
  EXPECT_EQ(keycheck::CheckProgramFiles(".", CheckOf(which)), std::vector<std::string>{});
  return SaveFiles(which);
}

// The session a child runs: the program started on the files there, the plan's commands one
// step each (a step ends once its pass returned, the files flushed), then the shutdown.
Session CommandSession(Which which, const std::vector<Command>& plan) {
  return [which, &plan](Progress& progress) {
    ProgramRun run;
    if (!StartRun(run, which, [&](forms::Program& p) { WatchSeam(progress, p.kit.seam); }))
      return false;
    for (const Command& command : plan) {
      BeginStep(progress);
      ScriptCommand(run, command);
      Pass(run);
      if (run.con.ended) return false;
      EndStep(progress);
    }
    return EndRun(run) == 0;
  };
}

const char* KindName(CommandKind kind) {
  switch (kind) {
    case CommandKind::kAdd:
      return "add";
    case CommandKind::kUpdate:
      return "update";
    case CommandKind::kDelete:
      return "delete";
  }
  return "?";
}

struct Figures {
  int runs = 0;
  int damaged_before = 0;  // keycheck named damage before the rebuild
  int resurrected = 0;     // an erased slot of an interrupted delete is live after the rebuild
  int partial_tails = 0;   // part of a record at the end of the record file
  std::map<int, int> finished_counts;
  std::map<std::string, int> inside;  // kills that landed inside a command, by its kind
  int at_command_edges = 0;           // before a command's first seam call ended
  int in_start_up = 0;
  int in_shutdown = 0;
  int delayed = 0;          // kills by a timer after their call
  int delayed_further = 0;  // of those, landed after later calls
};

// What the files must hold after a kill: `expected` (the records after the finished
// commands); `uncertain` the key of the interrupted command, whose record may be either way.
void CheckAfterKill(Which which, const Records& expected, const std::string& uncertain,
                    const std::set<std::string>& used_keys, Figures& figures,
                    const std::string& what) {
  const std::vector<std::string> before = keycheck::CheckProgramFiles(".", CheckOf(which));
  if (keycheck::CountDamage(before) > 0) ++figures.damaged_before;

  ProgramRun run;
  ASSERT_TRUE(StartRun(run, which)) << what << ": the program does not start on the files left";
  ScriptRebuilds(run);
  Pass(run);
  Pass(run);
  ASSERT_FALSE(run.con.ended) << what << ": the rebuild ended the program";
  EXPECT_EQ(EndRun(run), 0) << what;
  std::vector<std::string> after = keycheck::CheckProgramFiles(".", CheckOf(which));
  std::string listed;
  for (const std::string& p : before) listed += "  before: " + p + "\n";
  for (const std::string& p : after) listed += "  after: " + p + "\n";
  // A kill inside the write of an appended record can leave part of it at the end of the
  // record file. The rebuild cannot mend that, but the first add that grows the file writes
  // over it; adds before it may go into freed slots, so add until the tail is gone.
  std::set<std::string> mending;  // keys of the records added to mend the tail
  const auto partial_tail = [&] {
    return after.size() == 1 && after[0].find("partial record") != std::string::npos;
  };
  if (partial_tail()) {
    ++figures.partial_tails;
    ProgramRun again;
    ASSERT_TRUE(StartRun(again, which)) << what;
    for (const Command& add : PlanAdds(which, 99, 64)) {
      mending.insert(add.record.key);
      ScriptCommand(again, add);
      Pass(again);
      after = keycheck::CheckProgramFiles(".", CheckOf(which));
      if (!partial_tail()) break;
    }
    EXPECT_EQ(EndRun(again), 0) << what;
    after = keycheck::CheckProgramFiles(".", CheckOf(which));
    for (const std::string& p : after) listed += "  after the mending adds: " + p + "\n";
  }
  EXPECT_EQ(keycheck::CountDamage(after), 0) << what << ": damage after the rebuild\n" << listed;

  std::map<std::string, std::vector<Known>> live;
  for (const auto& [number, known] : LiveRecords(which)) live[known.key].push_back(known);
  for (const auto& [key, known] : expected) {
    if (key == uncertain) continue;
    const auto it = live.find(key);
    ASSERT_TRUE(it != live.end()) << what << ": the record of \"" << key << "\" is lost\n"
                                  << listed;
    ASSERT_EQ(it->second.size(), 1u) << what << ": \"" << key << "\" is there twice";
    EXPECT_EQ(it->second[0].text, known.text) << what << ": \"" << key << "\" reads otherwise";
  }
  int strangers = 0;
  for (const auto& [key, records] : live) {
    if (expected.count(key) || key == uncertain || mending.count(key)) continue;
    EXPECT_FALSE(used_keys.count(key)) << what << ": \"" << key << "\" was deleted, and is back";
    strangers += static_cast<int>(records.size());
  }
  EXPECT_LE(strangers, 1) << what << ": more than one record nobody added";
  figures.resurrected += strangers;
}

void CrashRuns(Which which) {
  ScratchFolder folder;
  Records base;
  const Files base_files = MakeBase(which, &base);
  ASSERT_FALSE(testing::Test::HasFailure());

  const uint32_t seed = CrashSeed();
  std::printf("crash runs of %s: seed %u (RELIABILITY_CRASH_SEED=%u replays them)\n", NameOf(which),
              seed, seed);
  std::mt19937 rng(seed);
  Figures figures;
  for (int r = 0; r < kKilledRuns; ++r) {
    const uint32_t plan_seed = rng();
    const std::vector<Command> plan = PlanCommands(which, plan_seed, kSessionCommands, base);
    const Session session = CommandSession(which, plan);
    folder.Empty();
    RestoreFiles(base_files);
    const Rehearsal rehearsal = Rehearse(session);
    ASSERT_TRUE(rehearsal.ok) << NameOf(which) << " plan seed " << plan_seed
                              << ": the session does not run through";
    ASSERT_EQ(rehearsal.step_ends.size(), plan.size());
    const KillPoint kill = RandomKillPoint(rehearsal, rng, kMaxKillDelayNs);
    folder.Empty();
    RestoreFiles(base_files);
    const KilledRun child = RunKilled(session, rehearsal, kill);
    ++figures.runs;
    ++figures.finished_counts[child.steps / 10 * 10];
    const std::string what = std::string(NameOf(which)) + " run " + std::to_string(r) + " (seed " +
                             std::to_string(seed) + ", plan seed " + std::to_string(plan_seed) +
                             ", killed " + Describe(rehearsal, kill) + ", " +
                             std::to_string(child.calls) + " calls made, " +
                             std::to_string(child.steps) + " commands finished)";
    ASSERT_TRUE(child.killed) << what << ": not killed, exit " << child.exit_code;
    ASSERT_FALSE(child.off_script) << what << ": the child's seam calls differ from its rehearsal";
    if (kill.delay_ns == 0) {
      ASSERT_EQ(child.calls, kill.after_call) << what << ": the kill came elsewhere";
    } else {
      ASSERT_GE(child.calls, kill.after_call) << what << ": the kill came too early";
    }
    ASSERT_GE(child.steps, StepsEndedBefore(rehearsal, child.calls)) << what;
    ASSERT_LE(child.steps, StepsEndedBy(rehearsal, child.calls)) << what;

    const Landing landing = WhereKilled(rehearsal, child.calls);
    if (landing.step >= 0 && landing.inside) {
      ++figures.inside[KindName(plan[landing.step].kind)];
    } else if (landing.step >= 0) {
      ++figures.at_command_edges;
    } else if (landing.before_steps) {
      ++figures.in_start_up;
    } else {
      ++figures.in_shutdown;
    }
    if (kill.delay_ns > 0) {
      ++figures.delayed;
      if (child.calls > kill.after_call) ++figures.delayed_further;
    }

    Records expected = base;
    std::set<std::string> used_keys;
    for (const auto& [key, known] : base) used_keys.insert(key);
    for (int c = 0; c < child.steps; ++c) Apply(plan[c], expected);
    for (const Command& command : plan) used_keys.insert(command.record.key);
    const std::string uncertain =
        child.steps < static_cast<int>(plan.size()) ? plan[child.steps].record.key : "";
    CheckAfterKill(which, expected, uncertain, used_keys, figures, what);
    if (testing::Test::HasFailure()) return;
  }
  std::string spread;
  for (const auto& [tens, count] : figures.finished_counts)
    spread += " " + std::to_string(tens) + "+:" + std::to_string(count);
  std::string inside;
  for (const auto& [kind, count] : figures.inside)
    inside += " " + kind + ":" + std::to_string(count);
  std::printf(
      "crash runs of %s: %d runs, %d left damage keycheck named, %d erased slots live again after "
      "the rebuild, %d partial records at the end mended by later adds; commands finished before "
      "the kill:%s\n"
      "  kills inside a command:%s; at a command's first call %d, in the start-up %d, in the "
      "shutdown %d; %d by a timer after their call, %d of them after later calls\n",
      NameOf(which), figures.runs, figures.damaged_before, figures.resurrected,
      figures.partial_tails, spread.c_str(), inside.c_str(), figures.at_command_edges,
      figures.in_start_up, figures.in_shutdown, figures.delayed, figures.delayed_further);
  // Most seam calls lie inside commands, so most kills must land there (about four in five).
  int inside_commands = 0;
  for (const auto& [kind, count] : figures.inside) inside_commands += count;
  EXPECT_GT(2 * inside_commands, figures.runs) << "the kills keep missing the commands";
}

TEST(Crash, KestovaKilledAtRandomMoments) {
  CrashRuns(Which::kKestova);
}

TEST(Crash, TelvarinKilledAtRandomMoments) {
  CrashRuns(Which::kTelvarin);
}

}  // namespace
}  // namespace reliability

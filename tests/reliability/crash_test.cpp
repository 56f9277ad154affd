// Crashes: sessions of both programs run in a child process on the in-memory console and are
// killed with SIGKILL at a point of their own progress (progress_kill.h): right after a seam
// call drawn from all the session makes (start-up, every command, the shutdown), or a few
// microseconds after it, so that kills also land inside the calls and copies that follow.
// A session's steps are record commands, the utility menu's rebuild of both indexes and, in
// half of the runs, a load of records from the load file first. The child tells which steps it
// has finished (their commit made). Afterwards the program starts on what is left (its log's
// recovery) and ends, in a quarter of the runs after a start killed in its turn (in the
// recovery or the shutdown); then keycheck finds the files sound without a rebuild, and the records
// are exactly those of the finished steps, or those and the step the kill interrupted: every
// finished command is there and no unfinished one partly there.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "keyed/log.h"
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
constexpr int kKilledRuns = 1000;
#endif
constexpr int kLoadedRecords = 40;  // in the load file
// A timed kill comes this long after its seam call at most: long enough to reach into the
// calls that follow, short enough to stay in the command.
constexpr long kMaxKillDelayNs = 20000;

using Records = std::map<std::string, Known>;
using Files = std::map<std::string, std::string>;

std::string LoadFileName(Which which) {
  return std::string(NameOf(which)) + ".Lod";
}

// The three files, the log and the load file.
std::vector<std::string> FileNames(Which which) {
  const keycheck::ProgramSpec& layout = keycheck::SpecOf(CheckOf(which));
  return {layout.data_name, layout.indexes[0].name, layout.indexes[1].name,
          keyed::LogFileName(NameOf(which)), LoadFileName(which)};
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

// Records of keys no base record and no plan has (plans draw their new keys from `start`).
Records AddsOf(const std::vector<Command>& adds) {
  Records records;
  for (const Command& add : adds) Apply(add, records);
  return records;
}

// The files a session starts from, made by the program itself: the base records and a load
// file of other records (made by the menu's dump in a folder of their own).
Files MakeBase(Which which, Records* records, Records* loaded) {
  {
    ProgramRun run;
    EXPECT_TRUE(StartRun(run, which));
    std::set<std::string> base_keys;
    for (const Command& add : PlanAdds(which, 7, kBaseRecords)) base_keys.insert(add.record.key);
    std::vector<Command> adds;
    for (const Command& add : PlanAdds(which, 11, kBaseRecords + kLoadedRecords)) {
      if (!base_keys.count(add.record.key) && adds.size() < kLoadedRecords) adds.push_back(add);
    }
    for (const Command& add : adds) {
      ScriptCommand(run, add);
      Pass(run);
    }
    *loaded = AddsOf(adds);
    console::AddKey(run.con, console::F(10));
    console::AddKey(run.con, console::F(3));
    Pass(run);
    EXPECT_EQ(EndRun(run), 0);
  }
  const std::string load_file = ReadFileText(LoadFileName(which));
  EXPECT_EQ(load_file.size(),
            static_cast<size_t>(kLoadedRecords) * keycheck::SpecOf(CheckOf(which)).record_size);
  for (const std::string& name : FileNames(which)) std::remove(name.c_str());
  ProgramRun run;
  EXPECT_TRUE(StartRun(run, which));
  for (const Command& add : PlanAdds(which, 7, kBaseRecords)) {
    EXPECT_EQ(loaded->count(add.record.key), 0u);
    ScriptCommand(run, add);
    Pass(run);
    Apply(add, *records);
  }
  EXPECT_EQ(EndRun(run), 0);
  EXPECT_EQ(keycheck::CheckProgramFiles(".", CheckOf(which)), std::vector<std::string>{});
  std::ofstream(LoadFileName(which), std::ios::binary) << load_file;
  return SaveFiles(which);
}

// One step of a session: a record command, the menu's rebuild of both indexes, or its load.
enum class StepKind { kCommand, kRebuild, kLoad };
struct Step {
  StepKind kind = StepKind::kCommand;
  Command command;  // kCommand
};

const char* StepName(const Step& step);

// The steps of a run: the plan's commands, the rebuild among them at `rebuild_at`, and with
// `load` the load first (the plan may then change loaded records).
std::vector<Step> StepsOf(const std::vector<Command>& plan, size_t rebuild_at, bool load) {
  std::vector<Step> steps;
  if (load) steps.push_back({StepKind::kLoad, {}});
  for (size_t i = 0; i < plan.size(); ++i) {
    if (i == rebuild_at) steps.push_back({StepKind::kRebuild, {}});
    steps.push_back({StepKind::kCommand, plan[i]});
  }
  return steps;
}

// `records` after `step`.
void ApplyStep(const Step& step, const Records& loaded, Records& records) {
  if (step.kind == StepKind::kCommand) Apply(step.command, records);
  if (step.kind == StepKind::kLoad) records.insert(loaded.begin(), loaded.end());
}

// Starts the program with every call of its file seam counted for `progress`.
bool StartWatched(ProgramRun& run, Which which, Progress& progress) {
  return StartRun(run, which, [&](forms::Program& p) { WatchSeam(progress, p.kit.seam); });
}

// The session a child runs: the program started on the files there, one pass a step (two for
// the rebuild; a step ends once its passes returned, its commit made), then the shutdown.
// `small_bounds`: the log moves pending bytes out of memory past 2 KB, checkpoints past 24 KB
// and grows in steps of 4 KB, so kills also land in records written straight past the files'
// ends, in reuses of the log and in its growth.
Session StepSession(Which which, const std::vector<Step>& steps, bool small_bounds) {
  return [which, &steps, small_bounds](Progress& progress) {
    ProgramRun run;
    if (!StartWatched(run, which, progress)) return false;
    if (small_bounds) keyed::LogSetBounds(run.program().kit, 2048, 24 * 1024, 4096);
    for (const Step& step : steps) {
      BeginStep(progress);
      switch (step.kind) {
        case StepKind::kCommand:
          ScriptCommand(run, step.command);
          Pass(run);
          break;
        case StepKind::kRebuild:
          ScriptRebuilds(run);
          Pass(run);
          Pass(run);
          break;
        case StepKind::kLoad:
          console::AddKey(run.con, console::F(10));
          console::AddKey(run.con, console::F(2));
          Pass(run);
          break;
      }
      if (run.con.ended) return false;
      EndStep(progress);
    }
    return EndRun(run) == 0;
  };
}

const char* StepName(const Step& step) {
  if (step.kind == StepKind::kRebuild) return "rebuild";
  if (step.kind == StepKind::kLoad) return "load";
  switch (step.command.kind) {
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
  int interrupted_applied = 0;  // the interrupted step was there whole after the start
  std::map<int, int> finished_counts;
  std::map<std::string, int> inside;  // kills that landed inside a command, by its kind
  int at_command_edges = 0;           // before a command's first seam call ended
  int in_start_up = 0;
  int in_shutdown = 0;
  int delayed = 0;                 // kills by a timer after their call
  int delayed_further = 0;         // of those, landed after later calls
  int restarts_killed = 0;         // the start after the kill killed as well
  int restarts_with_commands = 0;  // of those, with committed commands in the log to apply
  keyed::FileSeam seam;            // for reading logs
};

std::string Listed(const Records& records) {
  std::string listed;
  for (const auto& [key, known] : records) listed += " \"" + key + "\"";
  return listed;
}

// What the files must hold after a kill: after the program's start (its recovery) and a clean
// end, sound files without a rebuild whose records are exactly `finished` (the records after the
// finished steps) or exactly `interrupted` (after the step the kill came in, too).
void CheckAfterKill(Which which, const Records& finished, const Records& interrupted,
                    Figures& figures, const std::string& what) {
  {
    ProgramRun run;
    ASSERT_TRUE(StartRun(run, which)) << what << ": the program does not start on the files left";
    ASSERT_EQ(EndRun(run), 0) << what;
  }
  const std::vector<std::string> problems = keycheck::CheckProgramFiles(".", CheckOf(which));
  std::string listed;
  for (const std::string& p : problems) listed += "  " + p + "\n";
  EXPECT_EQ(keycheck::CountDamage(problems), 0) << what << ": damage without a rebuild\n" << listed;
  Records live;
  for (const auto& [number, known] : LiveRecords(which)) {
    ASSERT_TRUE(live.emplace(known.key, known).second)
        << what << ": \"" << known.key << "\" is there twice";
  }
  auto same = [&live](const Records& records) {
    return live.size() == records.size() &&
           std::equal(live.begin(), live.end(), records.begin(), [](const auto& a, const auto& b) {
             return a.first == b.first && a.second.text == b.second.text;
           });
  };
  const bool as_finished = same(finished);
  if (!as_finished && same(interrupted)) {
    ++figures.interrupted_applied;
    return;
  }
  EXPECT_TRUE(as_finished) << what << ": the records are neither those of the finished steps nor "
                           << "those and the interrupted one\n  left:" << Listed(live)
                           << "\n  finished:" << Listed(finished);
}

// Starts the program on the files a kill left and ends it, in a child killed at a random seam
// call of that start (the log's recovery first) and shutdown.
void KillRestart(Which which, std::mt19937& rng, Figures& figures, const std::string& what) {
  const Files left = SaveFiles(which);
  const bool log_held_commands =
      keyed::LogCommittedCommands(figures.seam, keyed::LogFileName(NameOf(which))) > 0;
  const Session restart = [which](Progress& progress) {
    ProgramRun run;
    return StartWatched(run, which, progress) && EndRun(run) == 0;
  };
  const Rehearsal rehearsal = Rehearse(restart);
  ASSERT_TRUE(rehearsal.ok) << what << ": the program does not start on the files left";
  const KillPoint kill = RandomKillPoint(rehearsal, rng, kMaxKillDelayNs);
  RestoreFiles(left);
  const KilledRun child = RunKilled(restart, rehearsal, kill);
  ASSERT_TRUE(child.killed) << what << ", then its restart: not killed, exit " << child.exit_code;
  ASSERT_FALSE(child.off_script) << what << ", then its restart: calls differ from its rehearsal";
  ++figures.restarts_killed;
  if (log_held_commands) ++figures.restarts_with_commands;
}

void CrashRuns(Which which) {
  ScratchFolder folder;
  Records base, loaded;
  const Files base_files = MakeBase(which, &base, &loaded);
  Records base_and_loaded = base;
  base_and_loaded.insert(loaded.begin(), loaded.end());
  ASSERT_FALSE(testing::Test::HasFailure());

  const uint32_t seed = CrashSeed();
  std::printf("crash runs of %s: seed %u (RELIABILITY_CRASH_SEED=%u replays them)\n", NameOf(which),
              seed, seed);
  std::mt19937 rng(seed);
  {  // A child left alone runs the whole session, call for call as its rehearsal did.
    const std::vector<Command> plan = PlanCommands(which, rng(), kSessionCommands, base);
    const std::vector<Step> steps = StepsOf(plan, rng() % plan.size(), false);
    const Session session = StepSession(which, steps, false);
    folder.Empty();
    RestoreFiles(base_files);
    const Rehearsal rehearsal = Rehearse(session);
    ASSERT_TRUE(rehearsal.ok);
    folder.Empty();
    RestoreFiles(base_files);
    const KilledRun whole = RunKilled(session, rehearsal, KillPoint{});
    ASSERT_EQ(whole.exit_code, 0);
    EXPECT_EQ(whole.steps, static_cast<int>(steps.size()));
    EXPECT_EQ(whole.calls, rehearsal.calls.size());
    EXPECT_FALSE(whole.off_script);
  }
  Figures figures;
  for (int r = 0; r < kKilledRuns; ++r) {
    const uint32_t plan_seed = rng();
    const bool load = rng() % 2 == 0;
    const std::vector<Command> plan =
        PlanCommands(which, plan_seed, kSessionCommands, load ? base_and_loaded : base);
    const std::vector<Step> steps = StepsOf(plan, rng() % plan.size(), load);
    const bool small_bounds = rng() % 2 == 0;
    const Session session = StepSession(which, steps, small_bounds);
    folder.Empty();
    RestoreFiles(base_files);
    const Rehearsal rehearsal = Rehearse(session);
    ASSERT_TRUE(rehearsal.ok) << NameOf(which) << " plan seed " << plan_seed
                              << ": the session does not run through";
    ASSERT_EQ(rehearsal.step_ends.size(), steps.size());
    const KillPoint kill = RandomKillPoint(rehearsal, rng, kMaxKillDelayNs);
    folder.Empty();
    RestoreFiles(base_files);
    const KilledRun child = RunKilled(session, rehearsal, kill);
    ++figures.runs;
    ++figures.finished_counts[child.steps / 10 * 10];
    const std::string what = std::string(NameOf(which)) + " run " + std::to_string(r) + " (seed " +
                             std::to_string(seed) + ", plan seed " + std::to_string(plan_seed) +
                             (small_bounds ? ", small log bounds" : "") + ", killed " +
                             Describe(rehearsal, kill) + ", " + std::to_string(child.calls) +
                             " calls made, " + std::to_string(child.steps) + " commands finished)";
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
      ++figures.inside[StepName(steps[landing.step])];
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

    Records finished = base;
    for (int c = 0; c < child.steps; ++c) ApplyStep(steps[c], loaded, finished);
    Records interrupted = finished;
    if (child.steps < static_cast<int>(steps.size()))
      ApplyStep(steps[child.steps], loaded, interrupted);
    // In a quarter of the runs the next start is killed too, in its recovery or its shutdown:
    // a recovery cut short is run again whole at the start after.
    if (rng() % 4 == 0) {
      KillRestart(which, rng, figures, what);
      if (testing::Test::HasFailure()) return;
    }
    CheckAfterKill(which, finished, interrupted, figures, what);
    if (testing::Test::HasFailure()) return;
  }
  std::string spread;
  for (const auto& [tens, count] : figures.finished_counts)
    spread += " " + std::to_string(tens) + "+:" + std::to_string(count);
  std::string inside;
  for (const auto& [kind, count] : figures.inside)
    inside += " " + kind + ":" + std::to_string(count);
  std::printf(
      "crash runs of %s: %d runs, all sound after the start without a rebuild, %d with the "
      "interrupted step there whole; steps finished before the kill:%s\n"
      "  kills inside a step:%s; at a step's first call %d, in the start-up %d, in the "
      "shutdown %d; %d by a timer after their call, %d of them after later calls\n"
      "  %d restarts killed in their start-up or shutdown, %d of them with committed commands "
      "in the log to apply\n",
      NameOf(which), figures.runs, figures.interrupted_applied, spread.c_str(), inside.c_str(),
      figures.at_command_edges, figures.in_start_up, figures.in_shutdown, figures.delayed,
      figures.delayed_further, figures.restarts_killed, figures.restarts_with_commands);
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

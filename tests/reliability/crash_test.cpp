// Crashes: sessions of both programs run in a child process on the in-memory console and are
// killed with SIGKILL at a random moment. The child tells through a pipe each command it has
// finished (its files flushed). Afterwards every record of a finished command is in the record
// file and reads back the same; the program starts on what is left, and a rebuild of both
// indexes from the utility menu makes keycheck find the files sound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/reliability/program_driver.h"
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

// The child: the session, one byte down the pipe after each finished command.
[[noreturn]] void RunChild(Which which, const std::vector<Command>& plan, int pipe_out) {
  ProgramRun run;
  if (!StartRun(run, which)) _exit(3);
  for (const Command& command : plan) {
    ScriptCommand(run, command);
    Pass(run);
    if (run.con.ended) _exit(4);
    const char done = 'x';
    if (write(pipe_out, &done, 1) != 1) _exit(5);
  }
  EndRun(run);
  _exit(0);
}

struct ChildResult {
  int finished = 0;     // commands the child reported finished
  bool killed = false;  // it died by the SIGKILL (rather than ending first)
  int exit_code = -1;
  long lived_us = 0;  // from the fork's return in the parent to the child's end
};

// Runs the session in a child and kills it after `delay_us` (never, when negative).
ChildResult RunKilled(Which which, const std::vector<Command>& plan, long delay_us) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RunChild(which, plan, fds[1]);
  }
  close(fds[1]);
  const auto forked = std::chrono::steady_clock::now();
  if (delay_us >= 0) {
    timespec wait{delay_us / 1000000, (delay_us % 1000000) * 1000};
    while (nanosleep(&wait, &wait) != 0) {
    }
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult result;
  result.lived_us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - forked)
                                          .count());
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.finished += static_cast<int>(n);
  close(fds[0]);
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

struct Figures {
  int runs = 0;
  int interrupted = 0;     // killed before the session's end
  int damaged_before = 0;  // keycheck named damage before the rebuild
  int resurrected = 0;     // an erased slot of an interrupted delete is live after the rebuild
  int partial_tails = 0;   // part of a record at the end of the record file
  std::map<int, int> finished_counts;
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

  // How long a whole session takes in a child, to spread the kills over it.
  // The shortest of three, so that most kills land inside a session.
  std::vector<Command> plan = PlanCommands(which, 1, kSessionCommands, base);
  long session_us = 0;
  for (int i = 0; i < 3; ++i) {
    folder.Empty();
    RestoreFiles(base_files);
    const ChildResult whole = RunKilled(which, plan, -1);
    ASSERT_EQ(whole.exit_code, 0);
    ASSERT_EQ(whole.finished, kSessionCommands);
    session_us = i == 0 ? whole.lived_us : std::min(session_us, whole.lived_us);
  }

  const uint32_t seed = static_cast<uint32_t>(std::random_device{}());
  std::printf("crash runs of %s: seed %u, a session takes %ld us\n", NameOf(which), seed,
              session_us);
  std::mt19937 rng(seed);
  Figures figures;
  // Until kKilledRuns sessions were killed before their end (a kill may come after it).
  for (int r = 0; figures.interrupted < kKilledRuns; ++r) {
    ASSERT_LT(r, 4 * kKilledRuns) << "the kills keep missing the sessions";
    folder.Empty();
    RestoreFiles(base_files);
    const uint32_t plan_seed = rng();
    plan = PlanCommands(which, plan_seed, kSessionCommands, base);
    const long delay = static_cast<long>(rng() % static_cast<uint32_t>(session_us + 1));
    const ChildResult child = RunKilled(which, plan, delay);
    ++figures.runs;
    if (child.killed) ++figures.interrupted;
    ++figures.finished_counts[child.finished / 10 * 10];
    const std::string what = std::string(NameOf(which)) + " run " + std::to_string(r) +
                             " (plan seed " + std::to_string(plan_seed) + ", killed after " +
                             std::to_string(delay) + " us, " + std::to_string(child.finished) +
                             " commands finished)";
    ASSERT_TRUE(child.killed || child.exit_code == 0) << what << ": exit " << child.exit_code;

    Records expected = base;
    std::set<std::string> used_keys;
    for (const auto& [key, known] : base) used_keys.insert(key);
    for (int c = 0; c < child.finished; ++c) Apply(plan[c], expected);
    for (const Command& command : plan) used_keys.insert(command.record.key);
    const std::string uncertain =
        child.finished < static_cast<int>(plan.size()) ? plan[child.finished].record.key : "";
    CheckAfterKill(which, expected, uncertain, used_keys, figures, what);
    if (testing::Test::HasFailure()) return;
  }
  std::string spread;
  for (const auto& [tens, count] : figures.finished_counts)
    spread += " " + std::to_string(tens) + "+:" + std::to_string(count);
  std::printf(
      "crash runs of %s: %d runs, %d killed mid-session, %d left damage keycheck named, %d erased "
      "slots live again after the rebuild, %d partial records at the end mended by later adds;"
      " commands finished before the kill:%s\n",
      NameOf(which), figures.runs, figures.interrupted, figures.damaged_before, figures.resurrected,
      figures.partial_tails, spread.c_str());
}

TEST(Crash, KestovaKilledAtRandomMoments) {
  CrashRuns(Which::kKestova);
}

TEST(Crash, TelvarinKilledAtRandomMoments) {
  CrashRuns(Which::kTelvarin);
}

}  // namespace
}  // namespace reliability

/*
 * Runs a session once in-process to record its seam calls, then again in a forked child that dies
 * by SIGKILL at a chosen call. Both runs go through the observer that WatchSeam installs, so the
 * call count is their common clock. The child checks each call against the rehearsed list and
 * stores its counts in shared memory, which outlives it. The parent reads them after waitpid, and
 * the functions at the end turn a call count back into a step. This only holds if both runs start
 * from the same files.
 */
#include "tests/reliability/progress_kill.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

namespace reliability {
namespace {

using keyed::SeamCall;

const char* CallName(SeamCall call) {
  switch (call) {
    case SeamCall::kOpen:
      return "an open";
    case SeamCall::kCreate:
      return "a create";
    case SeamCall::kRead:
      return "a read";
    case SeamCall::kWrite:
      return "a write";
    case SeamCall::kSize:
      return "a size";
    case SeamCall::kSync:
      return "a sync";
    case SeamCall::kClose:
      return "a close";
    case SeamCall::kTruncate:
      return "a cut";
    case SeamCall::kCount:
      break;
  }
  return "?";
}

// One seam call was made: counted, and in a child followed against the rehearsal and, at
// the kill point, the kill.
void Counted(Progress& progress, SeamCall call) {
  ++progress.calls;
  if (progress.rehearsal) {
    progress.call_kinds.push_back(call);
    return;
  }
  // The shared count is stored before the kill below, so the parent's number already includes the
  // call that triggered it.
  if (progress.shared) {
    const std::vector<SeamCall>* script = progress.script;
    if (script && (progress.calls > script->size() || (*script)[progress.calls - 1] != call))
      progress.shared->off_script.store(true);
    progress.shared->calls.store(progress.calls);
  }
  if (progress.kill.after_call == 0 || progress.calls != progress.kill.after_call) return;
  progress.kill_armed = true;
  if (progress.kill.delay_ns == 0) {
    kill(getpid(), SIGKILL);
    return;  // not reached: SIGKILL is delivered before kill returns
  }
  // The interval stays zero, so the timer fires once. tv_nsec must stay below one second, hence
  // the split: 1500000000 ns becomes 1 s and 500000000 ns. If arming fails, the child is killed at
  // once instead of running on.
  itimerspec when{};
  when.it_value.tv_sec = progress.kill.delay_ns / 1000000000;
  when.it_value.tv_nsec = progress.kill.delay_ns % 1000000000;
  if (timer_settime(progress.timer, 0, &when, nullptr) != 0) kill(getpid(), SIGKILL);
}

[[noreturn]] void RunChild(const Session& session, const Rehearsal& rehearsal,
                           const KillPoint& kill, ChildShared* shared) {
  Progress progress;
  progress.kill = kill;
  progress.script = &rehearsal.calls;
  progress.shared = shared;
  // The timer has to be created here, after the fork, because a child does not inherit its
  // parent's POSIX timers.
  if (kill.after_call != 0 && kill.delay_ns > 0) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGKILL;
    if (timer_create(CLOCK_MONOTONIC, &event, &progress.timer) != 0) _exit(7);
  }
  // _exit skips the atexit handlers and stdio buffers copied from the parent, which would
  // otherwise run or be flushed a second time.
  if (!session(progress)) _exit(3);
  if (progress.kill_armed) {
    for (;;) pause();  // the timer's kill is on its way
  }
  _exit(kill.after_call == 0 ? 0 : 6);
}

}  // namespace

void WatchSeam(Progress& progress, keyed::FileSeam& seam) {
  Progress* watched = &progress;
  // The old observer is moved into the lambda before the lambda replaces it, so both run, the old
  // one first. `progress` is held by pointer and must outlive the seam's last call.
  seam.observer = [watched, before = std::move(seam.observer)](const keyed::SeamEvent& event) {
    if (before) before(event);
    Counted(*watched, event.call);
  };
}

void BeginStep(Progress& progress) {
  if (progress.rehearsal) progress.step_begins.push_back(progress.calls);
}

// A kill can land after a step's last seam call but before this store, so the reported step count
// may be one short of what the call count suggests.
void EndStep(Progress& progress) {
  ++progress.steps;
  if (progress.rehearsal) progress.step_ends.push_back(progress.calls);
  if (progress.shared) progress.shared->steps.store(progress.steps);
}

Rehearsal Rehearse(const Session& session) {
  Progress progress;
  progress.rehearsal = true;
  Rehearsal rehearsal;
  rehearsal.ok = session(progress);
  rehearsal.calls = std::move(progress.call_kinds);
  rehearsal.step_begins = std::move(progress.step_begins);
  rehearsal.step_ends = std::move(progress.step_ends);
  return rehearsal;
}

KilledRun RunKilled(const Session& session, const Rehearsal& rehearsal, const KillPoint& kill) {
  KilledRun result;
  void* memory =
      mmap(nullptr, sizeof(ChildShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    ADD_FAILURE() << "mmap of the child's shared memory failed";
    return result;
  }
  // Built before the fork in a MAP_SHARED mapping, so parent and child use the same atomics.
  auto* shared = new (memory) ChildShared;
  const pid_t pid = fork();
  // RunChild never returns, so only the parent gets past this line.
  if (pid == 0) RunChild(session, rehearsal, kill, shared);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
  } else {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.calls = shared->calls.load();
    result.steps = shared->steps.load();
    result.off_script = shared->off_script.load();
  }
  shared->~ChildShared();
  munmap(memory, sizeof(ChildShared));
  return result;
}

KillPoint RandomKillPoint(const Rehearsal& rehearsal, std::mt19937& rng, long max_delay_ns) {
  KillPoint kill;
  if (rehearsal.calls.empty()) return kill;
  // Gives 1 to the number of calls, never 0, which would mean no kill. The 1 added to the delay
  // likewise keeps it apart from 0, the immediate kill.
  kill.after_call = 1 + rng() % rehearsal.calls.size();
  if (rng() % 2 == 1 && max_delay_ns > 0)
    kill.delay_ns = 1 + static_cast<long>(rng() % static_cast<uint32_t>(max_delay_ns));
  return kill;
}

std::string Describe(const Rehearsal& rehearsal, const KillPoint& kill) {
  if (kill.after_call == 0) return "no kill";
  std::string text;
  if (kill.delay_ns > 0) {
    char delay[32];
    std::snprintf(delay, sizeof delay, "%.1f us ", kill.delay_ns / 1000.0);
    text = delay;
  }
  text += "after seam call " + std::to_string(kill.after_call) + " of " +
          std::to_string(rehearsal.calls.size());
  if (kill.after_call <= rehearsal.calls.size())
    text += std::string(" (") + CallName(rehearsal.calls[kill.after_call - 1]) + ")";
  return text;
}

// A step covers the counts from its begin up to, but not including, its end. With begins 4, 9 and
// ends 9, 12, a count of 9 is step 1 with `inside` false, 10 is inside step 1, and 12 is outside
// every step.
Landing WhereKilled(const Rehearsal& rehearsal, uint64_t calls) {
  Landing landing;
  for (size_t j = 0; j < rehearsal.step_begins.size() && j < rehearsal.step_ends.size(); ++j) {
    if (calls >= rehearsal.step_begins[j] && calls < rehearsal.step_ends[j]) {
      landing.step = static_cast<int>(j);
      landing.inside = calls > rehearsal.step_begins[j];
      return landing;
    }
  }
  landing.before_steps = rehearsal.step_begins.empty() || calls < rehearsal.step_begins[0];
  return landing;
}

// Differs from StepsEndedBy only when `calls` equals a step's end: with ends 5 and 9 and 9 calls,
// this gives 1 and the other 2.
int StepsEndedBefore(const Rehearsal& rehearsal, uint64_t calls) {
  int steps = 0;
  for (uint64_t end : rehearsal.step_ends) steps += end < calls;
  return steps;
}

int StepsEndedBy(const Rehearsal& rehearsal, uint64_t calls) {
  int steps = 0;
  for (uint64_t end : rehearsal.step_ends) steps += end <= calls;
  return steps;
}

uint32_t CrashSeed() {
  if (const char* given = std::getenv("RELIABILITY_CRASH_SEED"))
    return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
  return static_cast<uint32_t>(std::random_device{}());
}

}  // namespace reliability

// Kills placed by a session's own progress, never by the clock: a session runs in a child
// process and gets SIGKILL right as its nth file-seam call returns, or a short timer after it
// (so that the kill can land inside the calls and copies that follow). A rehearsal of the same
// session in-process first tells how many seam calls it makes, of which kinds, and where each
// of its steps begins and ends, so kill points can be spread over all of them; how fast the
// machine is changes where a kill is tied, never whether it lands.
//
// A session is a function that runs one or more programs on the files of the current folder.
// It hands every file seam it uses to WatchSeam before that seam's first call, and marks its
// steps (a command, say) with BeginStep and EndStep. On the same files it must make the same
// seam calls every time it runs (the in-memory console and the virtual clock make the
// programs so); the child checks its calls against the rehearsal as it goes.
//
// Use, for each run: put the files in place, Rehearse; put the same files in place again,
// RunKilled at a KillPoint (RandomKillPoint spreads them); then check the files the child
// left, knowing from KilledRun.steps which steps had ended and from WhereKilled where the
// kill landed.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "keyed/file_seam.h"

namespace reliability {

struct KillPoint {
  uint64_t after_call = 0;  // the kill comes once this many seam calls were made; 0: never
  long delay_ns = 0;        // 0: as that call returns; else a timer this long after it
};

// What a killed child leaves for the parent to read: shared memory, updated as it goes.
struct ChildShared {
  std::atomic<uint64_t> calls{0};       // seam calls made
  std::atomic<int> steps{0};            // steps ended
  std::atomic<bool> off_script{false};  // a call differed in kind from the rehearsal's
};

// Where a session stands; sessions only pass it to WatchSeam, BeginStep and EndStep.
struct Progress {
  uint64_t calls = 0;
  int steps = 0;
  // In a rehearsal: every call in order, and the calls made when each step began and ended.
  bool rehearsal = false;
  std::vector<keyed::SeamCall> call_kinds;
  std::vector<uint64_t> step_begins;
  std::vector<uint64_t> step_ends;
  // In a child: the kill to come, the rehearsal's calls to follow, the parent's view.
  KillPoint kill;
  const std::vector<keyed::SeamCall>* script = nullptr;
  ChildShared* shared = nullptr;
  bool timer_made = false;
  timer_t timer{};
  bool kill_armed = false;  // the kill point's call was made (a delayed kill is on its way)
};

// Counts every call of `seam` (keeping any observer it had) and, in a child, kills there.
void WatchSeam(Progress& progress, keyed::FileSeam& seam);
void BeginStep(Progress& progress);
void EndStep(Progress& progress);

// Runs the session; false when it failed (the program did not start, or ended early).
using Session = std::function<bool(Progress&)>;

struct Rehearsal {
  bool ok = false;  // the session ran through
  std::vector<keyed::SeamCall> calls;
  std::vector<uint64_t> step_begins;  // by step: the calls made before it began
  std::vector<uint64_t> step_ends;    // by step: the calls made when it ended
};

// Runs `session` here, on the files of the current folder, and records its calls and steps.
Rehearsal Rehearse(const Session& session);

struct KilledRun {
  bool killed = false;      // died by SIGKILL
  int exit_code = -1;       // when it ended by itself: 0 the whole session ran (no kill point),
                            // 3 the session failed, 6 the kill point never came
  uint64_t calls = 0;       // seam calls made before the kill
  int steps = 0;            // steps ended before the kill
  bool off_script = false;  // the child's calls differed from its rehearsal's
};

// Runs `session` in a child on the files of the current folder, following `rehearsal`'s
// calls, and kills it at `kill` (never when kill.after_call is 0). Waits for its end. A
// delayed kill that comes after the session's end finds the child waiting for it.
KilledRun RunKilled(const Session& session, const Rehearsal& rehearsal, const KillPoint& kill);

// A kill point over the whole rehearsed session, every call as likely: half of them at
// once, half after a delay below `max_delay_ns`.
KillPoint RandomKillPoint(const Rehearsal& rehearsal, std::mt19937& rng, long max_delay_ns);
// "after seam call N (a write)" or "N us after seam call N (a write)", for messages.
std::string Describe(const Rehearsal& rehearsal, const KillPoint& kill);

// Where a kill landed, from the seam calls the child had made when it died.
struct Landing {
  int step = -1;              // the step, -1 when outside every step
  bool inside = false;        // after the step's first call and before its last one ended
  bool before_steps = false;  // outside every step, before the first (the start-up)
};
Landing WhereKilled(const Rehearsal& rehearsal, uint64_t calls);

// The steps that have ended once `calls` seam calls were made: the least and the most a
// killed child may report (the most when the kill came after the step's EndStep).
int StepsEndedBefore(const Rehearsal& rehearsal, uint64_t calls);
int StepsEndedBy(const Rehearsal& rehearsal, uint64_t calls);

// The seed of a series of kills: $RELIABILITY_CRASH_SEED when set (to replay a failure),
// else a fresh one.
uint32_t CrashSeed();

}  // namespace reliability

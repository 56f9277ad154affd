// writeback_bench: the keyed layer alone through the comparison's phases (append, finds, scans,
// delete, re-add, one flush at the end), with or without a process beside it that writes the
// files back every so often, as the kernel does when dirty pages pile up or age. Per phase:
// microseconds an operation (the flush: its whole time), the page faults the process took (a
// write to a mapped page the writeback made clean is one), and the file calls that reached the
// kernel (reads and writes a mapping did not serve, syncs, ...). It runs alone in seconds where
// compare_peers takes minutes, to tell how a change to the layer's writes fares first.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/compare_keyed.h"
#include "bench/compare_options.h"
#include "bench/compare_workload.h"
#include "bench/compare_writeback.h"

namespace compare {

// The keyed side, counting the process's page faults over each phase as well.
struct FaultSide : KeyedSide {
  int phase = 0;
  long faults_at_start = 0;
  std::array<long, kPhaseCount> faults = {};
};

inline long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

inline void EnginePhaseStart(FaultSide& side, PhaseResult& r) {
  EnginePhaseStart(static_cast<KeyedSide&>(side), r);
  side.faults_at_start = MinorFaults();
}
inline void EnginePhaseEnd(FaultSide& side, PhaseResult& r) {
  side.faults[side.phase++] = MinorFaults() - side.faults_at_start;
  EnginePhaseEnd(static_cast<KeyedSide&>(side), r);
}

struct Run {
  RunResult result;
  std::array<long, kPhaseCount> faults = {};
};

Run RunOnce(const Workload& w, const std::string& dir, int writeback_ms) {
  Run run;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  {
    FaultSide side;
    if (!KeyedOpen(side, dir, false, &run.result.error)) {
      run.result.ok = false;
      return run;
    }
    const pid_t writeback = StartWriteback(dir, writeback_ms);
    run.result.error = RunPhases(w, side, run.result);
    StopWriteback(writeback);
    run.result.ok = run.result.error.empty();
    run.faults = side.faults;
    KeyedClose(side);
  }
  std::filesystem::remove_all(dir);
  return run;
}

}  // namespace compare

int main(int argc, char** argv) {
  using namespace compare;
  int n = 1000000, runs = 1, writeback_ms = 0;
  uint64_t seed = 1994;
  const bool read = ForEachArgument(argc, argv, [&](const std::string& arg, auto next) {
    std::string v;
    if (arg == "--n" && next(v)) {
      n = std::atoi(v.c_str());
    } else if (arg == "--runs" && next(v)) {
      runs = std::atoi(v.c_str());
    } else if (arg == "--writeback" && next(v)) {
      writeback_ms = std::atoi(v.c_str());
    } else if (arg == "--seed" && next(v)) {
      seed = std::strtoull(v.c_str(), nullptr, 10);
    } else {
      return false;
    }
    return true;
  });
  if (!read || n < 20 || runs < 1 || writeback_ms < 0) {
    std::fputs(
        "usage: writeback_bench [--n N] [--runs R] [--writeback MS] [--seed S]\n"
        "  --n          records (default 1000000)\n"
        "  --runs       runs, one line each (default 1)\n"
        "  --writeback  a process writes the files back every MS milliseconds (default: none)\n",
        stderr);
    return 2;
  }
  const std::string dir = EnterRunFolder("writeback_bench");
  if (dir.empty()) return 1;
  const Workload w = BuildWorkload(n, seed);
  std::printf("# keyed alone, N = %d, %s\n\n", n,
              writeback_ms > 0
                  ? ("files written back every " + std::to_string(writeback_ms) + " ms").c_str()
                  : "no writeback but the kernel's");
  std::printf("| run | phase        | us/op    | faults   | kernel calls |\n");
  std::printf("|-----|--------------|----------|----------|--------------|\n");
  bool ok = true;
  for (int r = 1; r <= runs && ok; ++r) {
    Run run = RunOnce(w, dir + "/run", writeback_ms);
    if (!run.result.ok) {
      std::fprintf(stderr, "writeback_bench: %s\n", run.result.error.c_str());
      ok = false;
      break;
    }
    for (int p = 0; p < kPhaseCount; ++p) {
      const PhaseResult& ph = run.result.phases[p];
      std::printf("| %3d | %-12s | %8.3f | %8ld | %12llu |\n", r,
                  PhaseName(static_cast<Phase>(p)),
                  ph.ops ? ph.seconds * 1e6 / static_cast<double>(ph.ops) : 0, run.faults[p],
                  static_cast<unsigned long long>(ph.kernel));
    }
  }
  if (chdir("/") != 0) ok = false;
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}

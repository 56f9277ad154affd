// writeback_bench: the keyed layer alone through the comparison's phases (append, finds, scans,
// delete, re-add, one flush at the end), with or without a process beside it that writes the
// files back every so often, as the kernel does when dirty pages pile up or age. Per phase:
// microseconds an operation (the flush: its whole time), the processor time in the program and
// in the kernel, the page faults the process took (a write to a mapped page the writeback made
// clean is one), the file calls that reached the kernel (reads and writes a mapping did not
// serve, syncs, ...) and how often the process slept. It runs alone in seconds where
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

// What the process spent over a phase besides its time: page faults, processor time in the
// program and in the kernel, and the times it gave up the processor to wait.
struct Usage {
  long faults = 0;
  double user_seconds = 0, system_seconds = 0;
  long waits = 0;
};

inline Usage UsageNow() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return {usage.ru_minflt, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_nvcsw};
}

inline Usage Since(const Usage& start) {
  const Usage now = UsageNow();
  return {now.faults - start.faults, now.user_seconds - start.user_seconds,
          now.system_seconds - start.system_seconds, now.waits - start.waits};
}

// The keyed side, taking the process's usage over each phase as well.
struct FaultSide : KeyedSide {
  int phase = 0;
  Usage at_start;
  std::array<Usage, kPhaseCount> usage = {};
};

inline void EnginePhaseStart(FaultSide& side, PhaseResult& r) {
  EnginePhaseStart(static_cast<KeyedSide&>(side), r);
  side.at_start = UsageNow();
}
inline void EnginePhaseEnd(FaultSide& side, PhaseResult& r) {
  side.usage[side.phase++] = Since(side.at_start);
  EnginePhaseEnd(static_cast<KeyedSide&>(side), r);
}

struct Run {
  RunResult result;
  std::array<Usage, kPhaseCount> usage = {};
};

Run RunOnce(const Workload& w, const std::string& dir, int writeback_ms, uint64_t fault_ns) {
  Run run;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  {
    FaultSide side;
    if (fault_ns > 0) side.kit.seam.fault_nanoseconds = fault_ns;
    if (!KeyedOpen(side, dir, false, &run.result.error)) {
      run.result.ok = false;
      return run;
    }
    const pid_t writeback = StartWriteback(dir, writeback_ms);
    run.result.error = RunPhases(w, side, run.result);
    StopWriteback(writeback);
    run.result.ok = run.result.error.empty();
    run.usage = side.usage;
    KeyedClose(side);
  }
  std::filesystem::remove_all(dir);
  return run;
}

}  // namespace compare

int main(int argc, char** argv) {
  using namespace compare;
  int n = 1000000, runs = 1, writeback_ms = 0;
  uint64_t seed = 1994, fault_ns = 0;
  const bool read = ForEachArgument(argc, argv, [&](const std::string& arg, auto next) {
    std::string v;
    if (arg == "--n" && next(v)) {
      n = std::atoi(v.c_str());
    } else if (arg == "--runs" && next(v)) {
      runs = std::atoi(v.c_str());
    } else if (arg == "--writeback" && next(v)) {
      writeback_ms = std::atoi(v.c_str());
    } else if (arg == "--fault-ns" && next(v)) {
      fault_ns = std::strtoull(v.c_str(), nullptr, 10);
    } else if (arg == "--seed" && next(v)) {
      seed = std::strtoull(v.c_str(), nullptr, 10);
    } else {
      return false;
    }
    return true;
  });
  if (!read || n < 20 || runs < 1 || writeback_ms < 0) {
    std::fputs(
        "usage: writeback_bench [--n N] [--runs R] [--writeback MS] [--fault-ns NS] [--seed S]\n"
        "  --n          records (default 1000000)\n"
        "  --runs       runs, one line each (default 1)\n"
        "  --writeback  a process writes the files back every MS milliseconds (default: none)\n"
        "  --fault-ns   a write through a mapping slower than NS counts as a fault (default: the\n"
        "               layer's own)\n",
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
  // user and system: processor time per operation; waits: times the process slept (a lock,
  // a page being written back, the disk), per thousand operations.
  std::printf("| run | phase        | us/op    | user us  | system us | faults   | kernel calls "
              "| waits/1000 |\n");
  std::printf("|-----|--------------|----------|----------|-----------|----------|--------------"
              "|------------|\n");
  bool ok = true;
  for (int r = 1; r <= runs && ok; ++r) {
    Run run = RunOnce(w, dir + "/run", writeback_ms, fault_ns);
    if (!run.result.ok) {
      std::fprintf(stderr, "writeback_bench: %s\n", run.result.error.c_str());
      ok = false;
      break;
    }
    for (int p = 0; p < kPhaseCount; ++p) {
      const PhaseResult& ph = run.result.phases[p];
      const Usage& u = run.usage[p];
      const double ops = ph.ops ? static_cast<double>(ph.ops) : 1;
      std::printf("| %3d | %-12s | %8.3f | %8.3f | %9.3f | %8ld | %12llu | %10.2f |\n", r,
                  PhaseName(static_cast<Phase>(p)), ph.seconds * 1e6 / ops,
                  u.user_seconds * 1e6 / ops, u.system_seconds * 1e6 / ops, u.faults,
                  static_cast<unsigned long long>(ph.kernel), u.waits * 1e3 / ops);
    }
  }
  if (chdir("/") != 0) ok = false;
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}

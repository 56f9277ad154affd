// CPU time of telvarin on a pseudo-terminal (xterm-256color, UTF-8), as a share of one core
// over a measured stretch of wall time:
//  - a zoom at speed 1 (a step every 50 ms) of one phrase over the bundled block font;
//  - a zoom over a phrase file without records, which only waits for a key;
//  - the form waiting for a key, for comparison.
// The CPU time is read from the running process (its CPU-time clock) at the start and at the
// end of the stretch, so start-up and shutdown do not count.
//
//   zoom_cpu [--seconds S]      (default 10)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/zoom_files.h"
#include "bench/zoom_pty.h"

namespace {

constexpr char kF1[] = "\x1bOP";

struct Share {
  bool ok = false;
  double percent = 0;  // of one core
  size_t bytes = 0;    // sent to the terminal during the stretch
};

// Starts telvarin in `dir`, types `keys` once the form is painted (waiting for `ready` after
// them when not empty), lets it settle for `settle_ms`, then measures for `seconds`.
Share Measure(const std::string& dir, const std::string& keys, const std::string& ready,
              int settle_ms, int seconds) {
  Share share;
  zoombench::PtyChild child;
  if (!zoombench::ExecInPty("xterm-256color", "C.UTF-8", dir, {TELVARIN_PATH}, &child)) {
    return share;
  }
  std::string out;
  bool ok = zoombench::ReadUntil(child, "Ent-Get", 0, 5000, &out);
  if (ok && !keys.empty()) {
    const size_t from = out.size();
    zoombench::Type(child, keys);
    if (!ready.empty()) ok = zoombench::ReadUntil(child, ready, from, 5000, &out);
  }
  if (ok) {
    zoombench::ReadFor(child, settle_ms, &out);
    std::string during;
    const uint64_t cpu_start = zoombench::CpuNs(child);
    const uint64_t wall_start = zoombench::NowNs();
    zoombench::ReadFor(child, seconds * 1000, &during);
    const uint64_t cpu = zoombench::CpuNs(child) - cpu_start;
    const uint64_t wall = zoombench::NowNs() - wall_start;
    share = {cpu_start != 0, 100.0 * static_cast<double>(cpu) / static_cast<double>(wall),
             during.size()};
    zoombench::Type(child, "x");  // stops a zoom; at the form it is typed into field 3
    zoombench::ReadFor(child, 300, &out);
  }
  zoombench::Type(child, "\x1b");
  zoombench::Finish(child, 5000);
  return share;
}

void Report(const char* what, const Share& share, double goal, int* status) {
  if (!share.ok) {
    std::printf("  %-34s could not be measured\n", what);
    *status = 1;
    return;
  }
  std::printf("  %-34s %6.2f%% of a core   (goal under %.0f%%)   %zu bytes sent\n", what,
              share.percent, goal, share.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--seconds" && i + 1 < argc) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: zoom_cpu [--seconds S]\n");
      return 2;
    }
  }
  const std::string with_phrase = zoombench::MakeTempFolder("zoom-cpu");
  const std::string empty = zoombench::MakeTempFolder("zoom-cpu-empty");
  std::string error;
  if (with_phrase.empty() || empty.empty() ||
      !zoombench::WriteGlyphFiles(with_phrase, FONT_PATH, &error) ||
      !zoombench::WritePhraseFiles(with_phrase, 1, "01", "HELLO WORLD", &error) ||
      !zoombench::WriteGlyphFiles(empty, FONT_PATH, &error) ||
      !zoombench::WritePhraseFiles(empty, 0, "01", "", &error)) {
    std::fprintf(stderr, "zoom_cpu: %s\n", error.c_str());
    zoombench::RemoveFolder(with_phrase);
    zoombench::RemoveFolder(empty);
    return 1;
  }
  int status = 0;
  std::printf("telvarin's CPU time over %d s on a pseudo-terminal (xterm-256color, UTF-8):\n",
              seconds);
  // Get phrase 1, then F1; the zoom has drawn its first character within a second.
  Report("zoom at speed 1", Measure(with_phrase, std::string("1\r") + kF1, "", 1500, seconds), 5,
         &status);
  Report("zoom with no record, waiting", Measure(empty, kF1, "", 500, seconds), 1, &status);
  Report("form waiting for a key", Measure(empty, "", "", 300, seconds), 1, &status);
  zoombench::RemoveFolder(with_phrase);
  zoombench::RemoveFolder(empty);
  return status;
}

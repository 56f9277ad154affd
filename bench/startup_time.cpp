// Start-up time of telvarin against the size of its phrase files: the time from starting the
// program on a pseudo-terminal (xterm-256color, UTF-8) until its form is painted (the key
// line's "Ent-Get" has arrived), with 1 and with 100,000 phrases written through the keyed
// layer. The start-up should not grow with the number of records.
//
//   startup_time [--records N,M,...] [--runs R]     (default 1,100000 and 7 runs)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/zoom_files.h"
#include "bench/zoom_pty.h"

namespace {

// Milliseconds from the start of telvarin in `dir` until its form is painted; negative when
// it did not paint within 10 s.
double TimeToForm(const std::string& dir) {
  const uint64_t start = zoombench::NowNs();
  zoombench::PtyChild child;
  if (!zoombench::ExecInPty("xterm-256color", "C.UTF-8", dir, {TELVARIN_PATH}, &child)) return -1;
  std::string out;
  const bool painted = zoombench::ReadUntil(child, "Ent-Get", 0, 10000, &out);
  const double ms = static_cast<double>(zoombench::NowNs() - start) / 1e6;
  zoombench::Type(child, "\x1b");
  zoombench::Finish(child, 5000);
  return painted ? ms : -1;
}

std::vector<int> ParseCounts(const std::string& list) {
  std::vector<int> counts;
  size_t at = 0;
  while (at < list.size()) {
    const size_t comma = std::min(list.find(',', at), list.size());
    counts.push_back(std::atoi(list.substr(at, comma - at).c_str()));
    at = comma + 1;
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts = {1, 100000};
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--records" && i + 1 < argc) {
      counts = ParseCounts(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: startup_time [--records N,M,...] [--runs R]\n");
      return 2;
    }
  }
  std::printf("telvarin from start to the painted form, median of %d runs:\n", runs);
  int status = 0;
  std::vector<double> medians;
  for (int count : counts) {
    const std::string dir = zoombench::MakeTempFolder("startup");
    std::string error;
    const uint64_t write_start = zoombench::NowNs();
    if (dir.empty() || !zoombench::WritePhraseFiles(dir, count, "01", "PHRASE", &error)) {
      std::fprintf(stderr, "startup_time: %s\n", error.c_str());
      zoombench::RemoveFolder(dir);
      return 1;
    }
    const double write_s = static_cast<double>(zoombench::NowNs() - write_start) / 1e9;
    std::error_code size_error;
    const auto data_bytes = std::filesystem::file_size(dir + "/TELVARIN.DAT", size_error);
    TimeToForm(dir);  // once unmeasured, so every run finds the program and files cached
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      const double ms = TimeToForm(dir);
      if (ms < 0) {
        std::fprintf(stderr, "startup_time: telvarin painted no form with %d records\n", count);
        status = 1;
        break;
      }
      times.push_back(ms);
    }
    zoombench::RemoveFolder(dir);
    if (times.empty()) continue;
    const double median = zoombench::Median(times);
    medians.push_back(median);
    std::printf("  %7d records: %7.2f ms   (min %.2f, max %.2f; %.1f MB written in %.1f s)\n",
                count, median, *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()),
                static_cast<double>(size_error ? 0 : data_bytes) / 1e6, write_s);
  }
  if (medians.size() >= 2) {
    std::printf("  ratio of the last to the first: %.2f\n", medians.back() / medians.front());
  }
  return status;
}

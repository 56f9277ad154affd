// Command-line reading shared by the comparison benchmarks.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace compare {

// Calls `take(arg, next)` for each argument in turn; `next(out)` consumes the argument after it
// as its value and is false when there is none. False as soon as `take` refuses one.
template <typename Take>
bool ForEachArgument(int argc, char** argv, Take take) {
  for (int i = 1; i < argc; ++i) {
    auto next = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (!take(std::string(argv[i]), next)) return false;
  }
  return true;
}

// Reads a comma-separated list of record counts ("20000,100000"); false when one is below 20,
// too few for the work's tenth of repeats and misses.
inline bool ParseSizes(const std::string& text, std::vector<int>& sizes) {
  sizes.clear();
  for (size_t at = 0; at <= text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    sizes.push_back(std::atoi(text.substr(at, comma - at).c_str()));
    at = comma + 1;
  }
  for (int n : sizes)
    if (n < 20) return false;
  return true;
}

// Makes a fresh folder /tmp/`program`.XXXXXX for a run's files and makes it the current one,
// where a fatal error of the keyed layer writes its report file. Its path, or empty (with the
// reason on standard error) when it cannot be made or entered.
inline std::string EnterRunFolder(const std::string& program) {
  std::string pattern = "/tmp/" + program + ".XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror((program + ": mkdtemp").c_str());
    return "";
  }
  if (chdir(pattern.c_str()) != 0) {
    std::perror((program + ": chdir").c_str());
    return "";
  }
  return pattern;
}

}  // namespace compare

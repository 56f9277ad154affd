// glyphfont: compile, import, export and check the glyph files (see cli.h).
#include <ctime>
#include <iostream>

#include "tools/glyphfont/cli.h"

int main(int argc, char** argv) {
  timespec now_spec{};
  clock_gettime(CLOCK_REALTIME, &now_spec);
  tm local{};
  localtime_r(&now_spec.tv_sec, &local);
  console::DateTime now;
  // tm_year counts from 1900 and tm_mon from 0, so March 2024 arrives as 124 and 2.
  now.year = local.tm_year + 1900;
  now.month = local.tm_mon + 1;
  now.day = local.tm_mday;
  now.hour = local.tm_hour;
  now.minute = local.tm_min;
  now.second = local.tm_sec;
  // A hundredth is 10,000,000 nanoseconds: 305,000,000 gives 30, the rest being dropped.
  now.hundredths = static_cast<int>(now_spec.tv_nsec / 10000000);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return glyphfont::RunGlyphfont(args, now, std::cout, std::cerr);
}

// The request shown on a terminal too small for the screen: the fullest text that fits.
#include "console/enlarge_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

TEST(EnlargeRequest, TheFullestTextThatFitsTheWidth) {
  struct Case {
    int columns, rows;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {79, 24, {"Please enlarge the terminal to at least 80 x 25 (it is 79 x 24)"}},
      {63, 20, {"Please enlarge the terminal to at least 80 x 25 (it is 63 x 20)"}},
      {62, 20, {"Enlarge to 80x25 (now 62x20)"}},  // the long text is one column too wide
      {60, 20, {"Enlarge to 80x25 (now 60x20)"}},
      {200, 10, {"Please enlarge the terminal to at least 80 x 25 (it is 200 x 10)"}},
      {28, 3, {"Enlarge to 80x25 (now 28x3)"}},
      {28, 30, {"Enlarge to 80x25 (now 28x30)"}},
      {27, 30, {"80x25 please"}},
      {12, 1, {"80x25 please"}},
      {11, 1, {"80x25"}},
      {5, 2, {"80x25"}},
      {3, 1, {"80x"}},
      {1, 1, {"8"}},
      {0, 10, {}},
      {10, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    const std::vector<std::string> lines = EnlargeRequestLines(c.columns, c.rows);
    EXPECT_EQ(lines, c.lines);
    EXPECT_LE(static_cast<int>(lines.size()), c.rows);
    for (const std::string& line : lines) EXPECT_LE(static_cast<int>(line.size()), c.columns);
  }
}

}  // namespace
}  // namespace console

// Inside the console: the request a running program shows while its terminal is smaller than
// the screen. A pure function of the terminal's size, so that every size can be checked
// without a terminal.
#pragma once

#include <string>
#include <vector>

namespace console {

// The lines to show, from the top row, on a terminal of `columns` x `rows`: one line, the
// longest of these that fits in `columns`:
//   "Please enlarge the terminal to at least 80 x 25 (it is 60 x 20)"
//   "Enlarge to 80x25 (now 60x20)"
//   "80x25 please"
//   "80x25"
// and below that the last one cut to `columns`. Empty when either size is below 1.
std::vector<std::string> EnlargeRequestLines(int columns, int rows);

}  // namespace console

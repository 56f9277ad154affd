// Inside the console: what the terminal type (TERM) allows, read from its description before
// curses starts. Not for callers outside console/.
#pragma once

#include <string>

namespace console {

// Empty when the terminal type `term` is described here and can move the cursor to any
// position (cursor addressing), else a message saying which of the two is missing. Leaves no
// terminal description loaded.
std::string CursorAddressingMissing(const std::string& term);

}  // namespace console

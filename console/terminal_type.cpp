#include "console/terminal_type.h"

#include <unistd.h>

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace console {

// setupterm rather than newterm: a newterm that fails on an unknown type keeps memory.
std::string CursorAddressingMissing(const std::string& term) {
  TERMINAL* const before = cur_term;
  int found = 0;
  if (setupterm(term.c_str(), STDOUT_FILENO, &found) != OK) {
    return "The terminal type '" + term + "' is not known here: the cursor cannot be moved.";
  }
  const char* address = tigetstr("cup");
  const bool can_move = address != nullptr && address != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  set_curterm(before);
  if (can_move) return "";
  return "The terminal type '" + term + "' cannot move the cursor (no cursor addressing).";
}

}  // namespace console

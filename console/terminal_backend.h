// Inside the console: the state of the terminal backend and the look of a cell on curses,
// shared by terminal.cpp (start, stop, keys, the draw) and terminal_direct.cpp (what a draw
// sends ahead of curses). Not for callers outside console/.
#pragma once

#include <signal.h>

#include <cstdio>
#include <deque>
#include <string>

#define NCURSES_NOMACROS
#include <curses.h>

#include "console/console.h"
#include "console/keymap.h"
#include "console/terminal_record.h"

namespace console {

struct TerminalBackend {
  SCREEN* screen = nullptr;
  bool utf8 = false;     // the locale shows code page 437 as Unicode, else as ASCII stand-ins
  bool colour = false;   // colour pairs are in use
  bool sixteen = false;  // 16 foreground colours; else bright ones are the dark ones in bold
  Cell shown[kRows][kColumns];              // each cell as last handed to curses' window
  bool shown_valid = false;                 // `shown` matches what curses holds for rows 1..25
  int shown_column = 0, shown_row = 0;      // the cursor as last placed
  int request_lines = 0, request_cols = 0;  // size for which the enlarge request is shown
  std::deque<KeyCode> typed;                // keys read from curses, not yet taken
  KeyDecoder decoder;                       // Esc and Alt keys, Ctrl-C and Ctrl-Z
  bool can_suspend = true;                  // SIGTSTP was not ignored when the program started
  // Capabilities for what a draw sends ahead of curses (terminal_direct.cpp): delete and
  // insert one character (empty: none, or only inside a delete or insert mode), and those for
  // writing a cell in its colours (null: cells are left to curses).
  std::string delete_char, insert_char;
  const char* set_foreground = nullptr;
  const char* set_background = nullptr;
  const char* bold = nullptr;
  const char* reverse = nullptr;
  const char* attributes_off = nullptr;
  std::FILE* keyboard = nullptr;  // keys from this terminal, not standard input; owned
  TerminalRecording recording;    // what the terminal is sent, when it is recorded
  struct sigaction old_actions[4];
  struct sigaction old_stop_actions[2];  // SIGTSTP, SIGCONT
};

// The PC's colour numbers 0..7 in the terminal's order: the one place they are mapped.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The attributes and colour pair that show `cell` on this terminal. Pair 0, curses' normal
// look, is light grey on black (assume_default_colors in terminal.cpp).
void CellLook(const TerminalBackend& t, const Cell& cell, attr_t* attr, short* pair);

inline bool SameCell(const Cell& a, const Cell& b) {
  return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg;
}

// The cell as curses keeps it, in a UTF-8 locale and otherwise.
cchar_t WideCell(const TerminalBackend& t, const Cell& cell);
chtype NarrowCell(const TerminalBackend& t, const Cell& cell);

// Reads the capabilities above from the terminal's description; after curses has started and
// the colours are set up.
void LoadDirectCapabilities(TerminalBackend& t);

// Before a refresh, sends what curses would send at a much higher cost, and brings curses'
// picture of the terminal (curscr), its window (stdscr) and `shown` in step with it, so that
// the refresh sends only the rest:
//  - a row whose cells moved one column left since the last draw is shifted on the terminal
//    with delete-character (and insert-character where that helps); curses moves cells only
//    where a row's right end stays put, which the zoom's rows, scrolling under a fixed right
//    end, never do;
//  - a blank that changed only in the colour of its (unseen) character is taken as shown;
//  - a row left with a few cells that look different gets them written here, with the colour
//    changes and cursor moves they need and without curses' resetting of the colours after
//    each refresh.
// Requires the last refresh to have completed (curses' output flushed, its look normal).
// True when anything was sent; the bytes are flushed before it returns.
bool DrawAheadOfCurses(TerminalBackend& t, const Screen& s);

}  // namespace console

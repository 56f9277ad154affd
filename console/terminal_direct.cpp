// What a draw sends to the terminal ahead of curses: rows shifted with the terminal's own
// delete and insert character, and a few cells written directly (see terminal_backend.h).
//
// Curses keeps a picture of what the terminal shows (curscr) and, at each refresh, sends what
// differs between its window (stdscr) and that picture. Everything sent here is applied to
// both, and to `shown`, as the terminal applies it, so a refresh afterwards finds those cells
// equal and sends nothing for them. Curses' own cursor bookkeeping is kept by moving only
// through mvcur. Curses ends every refresh in its normal look (no attribute; light grey on
// black in colour) and believes the terminal stays so: what is sent here starts from that look
// and returns to it.
//
// Curses sends its own output straight to the terminal at the end of each refresh, while
// putp and mvcur go through the C library's buffer of stdout; that buffer is flushed here
// before the refresh that follows, so the terminal sees everything in order.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "console/charset.h"
#include "console/row_shift.h"
#include "console/terminal_backend.h"

namespace console {
namespace {

// A row with at most this many cells to send gets them written here; more (a repainted form,
// a new record) are left to curses, as is a draw with more than kMostDirectCells.
constexpr int kDirectCellsPerRow = 3;
constexpr int kMostDirectCells = 40;

// A string capability, or null when the terminal has none.
const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0' ? nullptr
                                                                                          : value;
}

std::string OneCharacter(const char* single, const char* counted) {
  if (const char* value = Capability(single)) return value;
  if (const char* value = Capability(counted)) return tiparm(value, 1);
  return "";
}

// What the terminal is set to write with: colours as the terminal numbers them (-1 after the
// attributes were turned off: its default), bold and reverse.
struct Pen {
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
};

Pen NormalPen(const TerminalBackend& t) {
  return t.colour ? Pen{COLOR_WHITE, COLOR_BLACK, false, false} : Pen{};
}

Pen PenOf(const TerminalBackend& t, const Cell& cell) {
  attr_t attr;
  short pair;
  CellLook(t, cell, &attr, &pair);
  Pen pen;
  pen.bold = (attr & A_BOLD) != 0;
  pen.reverse = (attr & A_REVERSE) != 0;
  if (t.colour) {
    const int fg = cell.fg & 15;
    pen.fg = kCursesColour[fg & 7] + (t.sixteen && fg >= 8 ? 8 : 0);
    pen.bg = kCursesColour[cell.bg & 7];
  }
  return pen;
}

// Whether this terminal can be given the pen: its capabilities for it are all there.
bool CanSetPen(const TerminalBackend& t, const Pen& pen) {
  if (t.colour && (!t.set_foreground || !t.set_background)) return false;
  if ((pen.bold || pen.reverse) && !t.attributes_off) return false;
  return (!pen.bold || t.bold) && (!pen.reverse || t.reverse);
}

void SetPen(const TerminalBackend& t, Pen& current, const Pen& wanted) {
  if ((current.bold && !wanted.bold) || (current.reverse && !wanted.reverse)) {
    putp(t.attributes_off);  // the only way to end bold or reverse
    current = Pen{};
  }
  if (wanted.bold && !current.bold) putp(t.bold);
  if (wanted.reverse && !current.reverse) putp(t.reverse);
  if (t.colour && wanted.fg != current.fg) putp(tiparm(t.set_foreground, wanted.fg));
  if (t.colour && wanted.bg != current.bg) putp(tiparm(t.set_background, wanted.bg));
  current = wanted;
}

// The bytes that show `cell`, one column wide; empty when it is left to curses.
std::string CellBytes(const TerminalBackend& t, const Cell& cell) {
  if (!t.utf8) {
    const char c = Cp437ToAscii(cell.ch);
    return c >= 32 && c < 127 ? std::string(1, c) : std::string();
  }
  const char32_t u = Cp437ToUnicode(cell.ch);
  if (u >= 0x10000 || wcwidth(static_cast<wchar_t>(u)) != 1) return "";
  std::string bytes;
  AppendUtf8(bytes, u);
  return bytes;
}

// Where the terminal's cursor is, and whether curses knows it: after a character written
// here the cursor has moved on unseen by curses.
struct CursorTrack {
  int row = 0, column = 0;
  bool curses_knows = true;
};

void MoveCursor(CursorTrack& cursor, int row, int column) {
  if (row == cursor.row && column == cursor.column) {
    // mvcur sends nothing for a move to where it is told the cursor is, and then does not
    // learn the place either: tell it the place is unknown instead.
    if (!cursor.curses_knows) mvcur(-1, -1, row, column);
  } else {
    mvcur(cursor.row, cursor.column, row, column);
  }
  cursor = {row, column, true};
}

struct DirectCell {
  int row, column;
  Pen pen;
};

// The cells of `wanted` that `t.shown` lacks, when there are few enough in each row and in
// all, and each can be written here. In the order they are written: by attributes (so bold
// and reverse are turned off once at the end), then from the bottom row up, each row from
// the left (the rows' colours differ anyway; this keeps the moves short after the shifts).
std::vector<DirectCell> CellsToWrite(const TerminalBackend& t, const Cell (*wanted)[kColumns]) {
  std::vector<DirectCell> cells;
  for (int r = kRows - 1; r >= 0; --r) {
    const size_t row_start = cells.size();
    bool direct = true;
    for (int c = 0; c < kColumns && direct; ++c) {
      const Cell& cell = wanted[r][c];
      if (LooksSame(cell, t.shown[r][c])) continue;
      const Pen pen = PenOf(t, cell);
      // The last column stays with curses: a character there leaves the cursor in a pending
      // wrap that the next move would have to undo.
      direct = cells.size() - row_start < kDirectCellsPerRow && c < kColumns - 1 &&
               CanSetPen(t, pen) && !CellBytes(t, cell).empty();
      if (direct) cells.push_back({r, c, pen});
    }
    if (!direct) cells.resize(row_start);
  }
  if (cells.size() > kMostDirectCells) cells.clear();
  std::stable_sort(cells.begin(), cells.end(), [](const DirectCell& a, const DirectCell& b) {
    return a.pen.bold * 2 + a.pen.reverse < b.pen.bold * 2 + b.pen.reverse;
  });
  return cells;
}

// Puts the cell into curses' picture of the terminal, sending nothing.
void Believe(const TerminalBackend& t, int row, int column, const Cell& cell) {
  if (t.utf8) {
    const cchar_t cc = WideCell(t, cell);
    mvwadd_wchnstr(curscr, row, column, &cc, 1);
  } else {
    const chtype ch = NarrowCell(t, cell);
    mvwaddchnstr(curscr, row, column, &ch, 1);
  }
}

void WriteCells(const TerminalBackend& t, const std::vector<DirectCell>& cells,
                const Cell (*wanted)[kColumns], CursorTrack& cursor) {
  if (cells.empty()) return;
  Pen pen = NormalPen(t);
  for (const DirectCell& at : cells) {
    const Cell& cell = wanted[at.row][at.column];
    MoveCursor(cursor, at.row, at.column);
    SetPen(t, pen, at.pen);
    std::fputs(CellBytes(t, cell).c_str(), stdout);
    cursor.column = at.column + 1;
    cursor.curses_knows = false;
    Believe(t, at.row, at.column, cell);
    // `shown` and stdscr follow when the draw hands the cell to curses' window.
  }
  SetPen(t, pen, NormalPen(t));
}

}  // namespace

void LoadDirectCapabilities(TerminalBackend& t) {
  // A terminal that deletes or inserts only inside a mode is left to curses; so is one on
  // which a cursor move with attributes set is not safe.
  if (!Capability("smdc")) t.delete_char = OneCharacter("dch1", "dch");
  // With an insert mode, "ich1" may be padding to send after a character typed in that mode.
  const char* ich1 = Capability("smir") ? nullptr : Capability("ich1");
  if (ich1) {
    t.insert_char = ich1;
  } else if (const char* ich = Capability("ich")) {
    t.insert_char = tiparm(ich, 1);
  }
  if (tigetflag("msgr") <= 0) return;
  t.attributes_off = Capability("sgr0");
  t.bold = Capability("bold");
  t.reverse = Capability("rev");
  if (t.colour) {
    t.set_foreground = Capability("setaf");
    t.set_background = Capability("setab");
  }
}

bool DrawAheadOfCurses(TerminalBackend& t, const Screen& s) {
  if (!t.shown_valid) return false;
  // Most draws (every poll for a key) find nothing changed.
  static_assert(sizeof(Cell) == 3, "cells compare as bytes");
  if (std::memcmp(s.cells, t.shown, sizeof t.shown) == 0) return false;
  const Cell(*wanted)[kColumns] = s.cells;
  RowShift shifts[kRows];
  bool any_shift = false;
  for (int r = 0; r < kRows; ++r) {
    if (t.delete_char.empty() || std::memcmp(wanted[r], t.shown[r], sizeof t.shown[r]) == 0) {
      continue;
    }
    bool row_changed = false;
    for (int c = 0; c < kColumns; ++c) row_changed |= !LooksSame(wanted[r][c], t.shown[r][c]);
    if (row_changed) {
      shifts[r] = FindRowShift(t.shown[r], wanted[r], !t.insert_char.empty());
      any_shift |= shifts[r].found;
    }
  }
  CursorTrack cursor{t.shown_row - 1, t.shown_column - 1, true};  // where the refresh left it
  if (any_shift) {
    // The blanks a delete or insert leaves are in curses' normal look, as the terminal is now.
    const cchar_t blank = WideCell(t, kShiftBlank);
    for (int r = 0; r < kRows; ++r) {
      const RowShift& shift = shifts[r];
      if (!shift.found) continue;
      MoveCursor(cursor, r, shift.delete_at);
      putp(t.delete_char.c_str());
      for (WINDOW* w : {curscr, stdscr}) {
        wmove(w, r, shift.delete_at);
        wdelch(w);
      }
      // The insert pushes out at the right margin the blank the delete brought in: on a
      // terminal wider than the screen the cells beyond column 80 end where they were.
      if (shift.insert_at >= 0) {
        MoveCursor(cursor, r, shift.insert_at);
        putp(t.insert_char.c_str());
        for (WINDOW* w : {curscr, stdscr}) {
          wmove(w, r, shift.insert_at);
          wins_wch(w, &blank);
        }
      }
      ApplyRowShift(shift, t.shown[r]);
    }
  }
  // Blanks whose unseen colour changed are taken as shown; the draw hands them to curses'
  // window, which then finds them equal to its picture.
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      if (!SameCell(wanted[r][c], t.shown[r][c]) && LooksSame(wanted[r][c], t.shown[r][c])) {
        Believe(t, r, c, wanted[r][c]);
      }
    }
  }
  const std::vector<DirectCell> cells = CellsToWrite(t, wanted);
  WriteCells(t, cells, wanted, cursor);
  if (!any_shift && cells.empty()) return false;
  if (!cursor.curses_knows) MoveCursor(cursor, s.row - 1, s.column - 1);
  wmove(curscr, cursor.row, cursor.column);
  std::fflush(stdout);
  return true;
}

}  // namespace console

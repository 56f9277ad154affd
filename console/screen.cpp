// The 80 x 25 screen model and the DOS console's rules for writing to it.
#include <algorithm>
#include <cstring>

#include "console/backend.h"
#include "console/console.h"

namespace console {
namespace {

Cell Blank(const Screen& s) {
  return Cell{' ', s.fg, s.bg};
}

void ScrollUp(Screen& s) {
  // Source and target rows overlap, which memmove allows and memcpy does not. The row that comes
  // free is filled in the current colours, not in those of the row above it.
  std::memmove(s.cells[0], s.cells[1], sizeof(s.cells[0]) * (kRows - 1));
  std::fill(std::begin(s.cells[kRows - 1]), std::end(s.cells[kRows - 1]), Blank(s));
}

// One row down, scrolling when the cursor is on the last row.
void LineFeed(Screen& s) {
  if (s.row == kRows) {
    ScrollUp(s);
  } else {
    ++s.row;
  }
}

}  // namespace

void GotoXY(Console& con, int column, int row) {
  // As on the DOS console, a position off the screen is ignored.
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  Screen& s = con.screen;
  s.column = column;
  s.row = row;
  // A wrap left over from column 80 would otherwise send the next character to the start of the
  // following row instead of to this position.
  s.pending_wrap = false;
}

int WhereX(const Console& con) {
  // Still 80 while a wrap is pending, since the column moves on only with the next printed
  // character.
  return con.screen.column;
}
int WhereY(const Console& con) {
  return con.screen.row;
}

void TextColor(Console& con, int fg) {
  con.screen.fg = static_cast<uint8_t>(fg & 15);
}
void TextBackground(Console& con, int bg) {
  // Backgrounds have three bits where foregrounds have four, so 9 becomes 1. Cells already written
  // keep their colours.
  con.screen.bg = static_cast<uint8_t>(bg & 7);
}

void ClrScr(Console& con) {
  Screen& s = con.screen;
  for (auto& row : s.cells) std::fill(std::begin(row), std::end(row), Blank(s));
  // Homing through GotoXY also drops a pending wrap, so the next character lands in the top left
  // cell.
  GotoXY(con, 1, 1);
}

void ClrEol(Console& con) {
  Screen& s = con.screen;
  Cell* row = s.cells[s.row - 1];
  std::fill(row + s.column - 1, row + kColumns, Blank(s));
}

void Write(Console& con, uint8_t byte) {
  Screen& s = con.screen;
  switch (byte) {
    case 7:
      Bell(con);
      return;
    case 8:
      // With a wrap pending the cursor stands just past column 80; one step left is column 80.
      if (s.pending_wrap) {
        s.pending_wrap = false;
      } else if (s.column > 1) {
        --s.column;
      }
      return;
    case 10:
      s.pending_wrap = false;
      LineFeed(s);
      return;
    case 13:
      s.pending_wrap = false;
      s.column = 1;
      return;
    default:
      break;
  }
  WriteGlyph(con, byte);
}

void Write(Console& con, std::string_view bytes) {
  for (char c : bytes) Write(con, static_cast<uint8_t>(c));
}

void WriteGlyph(Console& con, uint8_t byte) {
  Screen& s = con.screen;
  if (s.pending_wrap) {
    s.pending_wrap = false;
    s.column = 1;
    LineFeed(s);
  }
  s.cells[s.row - 1][s.column - 1] = Cell{byte, s.fg, s.bg};
  if (s.column == kColumns) {
    s.pending_wrap = true;
  } else {
    ++s.column;
  }
}

void WriteGlyphs(Console& con, std::string_view bytes) {
  for (char c : bytes) WriteGlyph(con, static_cast<uint8_t>(c));
}

void Echo(Console& con, uint8_t byte) {
  Screen& s = con.screen;
  if (byte == 7 || byte == 8 || byte == 10 || byte == 13) {
    // The cell where the cursor stands (column 80 with a wrap pending) shows the code; then
    // the code moves the cursor as it always does.
    s.cells[s.row - 1][s.column - 1] = Cell{byte, s.fg, s.bg};
  }
  Write(con, byte);
}

void WriteAt(Console& con, int column, int row, std::string_view bytes) {
  // When the position is off the screen the cursor stays put, and the text is written from there.
  GotoXY(con, column, row);
  Write(con, bytes);
}

std::string RowText(const Console& con, int row) {
  std::string text(kColumns, ' ');
  if (row < 1 || row > kRows) return text;
  // These are the raw code page bytes of the cells, not UTF-8, so the result is kColumns bytes
  // long whatever the row holds.
  for (int c = 0; c < kColumns; ++c) text[c] = static_cast<char>(con.screen.cells[row - 1][c].ch);
  return text;
}

namespace {
// Takes 1-based positions and gives null off the screen; the three readers below then answer as
// for a light grey on black blank: ' ', 7 and 0.
const Cell* CellAt(const Console& con, int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return nullptr;
  return &con.screen.cells[row - 1][column - 1];
}
}  // namespace

uint8_t CharAt(const Console& con, int column, int row) {
  const Cell* cell = CellAt(con, column, row);
  return cell ? cell->ch : ' ';
}

uint8_t ColorAt(const Console& con, int column, int row) {
  const Cell* cell = CellAt(con, column, row);
  return cell ? cell->fg : 7;
}

uint8_t BackgroundAt(const Console& con, int column, int row) {
  const Cell* cell = CellAt(con, column, row);
  return cell ? cell->bg : 0;
}

}  // namespace console

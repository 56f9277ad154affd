/*
 * Checks what writing, clearing and moving the cursor do to the 80 by 25 screen: its characters,
 * colours, cursor and bell count. Positions start at 1, column before row. Each test builds its
 * console with At, acts on it and reads cells back. Much turns on the pending wrap: a byte in
 * column 80 leaves the cursor there, and only the next printed byte moves to the following row, so
 * the bottom-right cell can be filled without scrolling.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace {

using console::Console;

// A fresh console with the cursor at (column, row) and text colour 14 on blue.
Console At(int column, int row) {
  Console con;
  console::MemoryStart(con, {});
  console::TextColor(con, 14);
  console::TextBackground(con, 1);
  console::GotoXY(con, column, row);
  return con;
}

std::string Trimmed(const Console& con, int row) {
  std::string text = console::RowText(con, row);
  // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole text is erased and
  // "" returned.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(Write, FollowsTheDosConsoleRules) {
  // Backspace after column 80 only cancels the pending wrap, so the cursor stays at 80 and does
  // not go to 79. The last case needs its explicit length, or the string would end before the zero
  // byte; its three codes take columns 1 to 3.
  struct Case {
    const char* name;
    int column, row;
    std::string bytes;
    int end_column, end_row;
    bool pending_wrap;
    int bells;
  } cases[] = {
      {"plain text moves right", 3, 2, "ab", 5, 2, false, 0},
      {"bell changes no cell", 3, 2, "a\ab", 5, 2, false, 1},
      {"backspace steps left", 3, 2, "ab\b", 4, 2, false, 0},
      {"backspace stops at column 1", 2, 2, "\b\b\b", 1, 2, false, 0},
      {"line feed keeps the column", 5, 2, "\n", 5, 3, false, 0},
      {"carriage return goes to column 1", 5, 2, "\r", 1, 2, false, 0},
      {"column 80 leaves a wrap pending", 79, 2, "ab", 80, 2, true, 0},
      {"the next byte wraps", 79, 2, "abc", 2, 3, false, 0},
      {"carriage return cancels the wrap", 80, 2, "a\r", 1, 2, false, 0},
      {"backspace after column 80 stays on it", 80, 2, "a\b", 80, 2, false, 0},
      {"bottom-right cell does not scroll", 80, 25, "z", 80, 25, true, 0},
      {"other control codes are stored", 1, 2, std::string("\x01\x1b\0", 3), 4, 2, false, 0},
  };
  for (const Case& c : cases) {
    Console con = At(c.column, c.row);
    console::Write(con, c.bytes);
    EXPECT_EQ(console::WhereX(con), c.end_column) << c.name;
    EXPECT_EQ(console::WhereY(con), c.end_row) << c.name;
    EXPECT_EQ(con.screen.pending_wrap, c.pending_wrap) << c.name;
    EXPECT_EQ(con.memory.bells, c.bells) << c.name;
  }
}

TEST(Write, StoresBytesWithTheCurrentColours) {
  Console con = At(3, 2);
  console::Write(con, "a\ab\x01");
  EXPECT_EQ(Trimmed(con, 2), "  ab\x01");
  EXPECT_EQ(console::ColorAt(con, 3, 2), 14);
  EXPECT_EQ(console::BackgroundAt(con, 3, 2), 1);
  // a, b and \x01 fill columns 3 to 5. Had the bell taken a cell, column 6 would have colour 14
  // and not the initial 7.
  EXPECT_EQ(console::ColorAt(con, 6, 2), 7);  // the bell left no trace
}

TEST(Write, WrapsOntoTheNextRowOnlyWhenTheNextByteComes) {
  Console con = At(79, 3);
  console::Write(con, "ab");
  EXPECT_EQ(Trimmed(con, 4), "");
  console::Write(con, "c");
  // Index 78 is column 79, so this compares the last two cells of the row.
  EXPECT_EQ(console::RowText(con, 3).substr(78), "ab");
  EXPECT_EQ(Trimmed(con, 4), "c");
}

TEST(Write, GotoCancelsAPendingWrap) {
  Console con = At(80, 25);
  console::Write(con, "z");
  console::GotoXY(con, 1, 1);
  console::Write(con, "a");
  EXPECT_EQ(Trimmed(con, 1), "a");
  EXPECT_EQ(console::CharAt(con, 80, 25), 'z');  // nothing scrolled
}

TEST(Write, EightyCharactersThenNewLineLeaveNoBlankRow) {
  Console con = At(1, 1);
  // The carriage return cancels the wrap pending after the 80th x, and the line feed then goes to
  // row 2. Wrapping at once would have put y on row 3.
  console::Write(con, std::string(80, 'x') + "\r\n" + "y");
  EXPECT_EQ(Trimmed(con, 2), "y");
}

TEST(Write, ScrollsAtTheBottomWithTheNewRowBlankInTheCurrentColours) {
  // The two ways to scroll: a line feed on row 25, and a wrap out of column 80 on that row.
  for (std::string step : {"\n", "ab"}) {
    Console con = At(1, 1);
    console::Write(con, "top");
    console::GotoXY(con, 1, 2);
    console::Write(con, "second");
    console::TextBackground(con, 4);
    console::GotoXY(con, step == "\n" ? 1 : 80, 25);
    console::Write(con, step);
    EXPECT_EQ(Trimmed(con, 1), "second") << step;
    // Column 40 is touched by neither text, so its colour can come only from the blank row
    // scrolled in.
    EXPECT_EQ(console::BackgroundAt(con, 40, 25), 4) << step;
    EXPECT_EQ(console::WhereY(con), 25) << step;
    if (step == "ab") {
      // a was written at the bottom right; the wrap for b then moved it up one row.
      EXPECT_EQ(console::CharAt(con, 80, 24), 'a');
      EXPECT_EQ(Trimmed(con, 25), "b");
    } else {
      EXPECT_EQ(Trimmed(con, 25), "");
    }
  }
}

TEST(Clear, ClrScrAndClrEolBlankInTheCurrentColours) {
  Console con = At(1, 1);
  console::Write(con, "hello world");
  console::TextBackground(con, 2);
  console::GotoXY(con, 6, 1);
  console::ClrEol(con);
  EXPECT_EQ(Trimmed(con, 1), "hello");
  EXPECT_EQ(console::BackgroundAt(con, 5, 1), 1);
  EXPECT_EQ(console::BackgroundAt(con, 6, 1), 2);
  EXPECT_EQ(console::BackgroundAt(con, 80, 1), 2);
  EXPECT_EQ(console::WhereX(con), 6);  // ClrEol leaves the cursor

  console::TextColor(con, 3);
  console::TextBackground(con, 5);
  // Moves away from the corner first, so that the cursor checks below show ClrScr bringing it
  // home.
  console::GotoXY(con, 30, 10);
  console::ClrScr(con);
  EXPECT_EQ(Trimmed(con, 1), "");
  EXPECT_EQ(console::WhereX(con), 1);
  EXPECT_EQ(console::WhereY(con), 1);
  for (auto [column, row] : {std::pair{1, 1}, {80, 25}, {40, 13}}) {
    EXPECT_EQ(console::ColorAt(con, column, row), 3);
    EXPECT_EQ(console::BackgroundAt(con, column, row), 5);
  }
}

TEST(Goto, IgnoresAPositionOffTheScreen) {
  Console con = At(10, 5);
  // One step beyond each edge. The whole move is dropped and not clamped: column 81 leaves the
  // cursor at 10 and does not send it to 80.
  for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
    console::GotoXY(con, column, row);
    EXPECT_EQ(console::WhereX(con), 10);
    EXPECT_EQ(console::WhereY(con), 5);
  }
}

}  // namespace

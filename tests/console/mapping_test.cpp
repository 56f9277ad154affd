#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include "console/charset.h"
#include "console/keymap.h"

namespace {

using console::Ext;
using console::KeyCode;

TEST(KeyFromCurses, MapsTerminalKeysToPcCodes) {
  struct Case {
    bool function_key;
    uint32_t code;
    KeyCode expected;
  } cases[] = {
      {false, 'a', 'a'},
      {false, '~', '~'},
      {false, ' ', ' '},
      {false, '\r', 13},
      {false, '\t', 9},
      {false, 127, 8},
      {false, 8, 8},
      {false, 27, 27},
      {false, 3, 3},
      {false, 4, 4},  // Ctrl-C and Ctrl-D reach the program
      {false, 19, 19},
      {false, 26, 26},
      {false, 0, 0},
      {false, U'é', 130},
      {false, U'═', 205},
      {false, U'█', 219},
      {false, U'€', 0},
      {false, U'☺', 0},
      {true, KEY_ENTER, 13},
      {true, KEY_BACKSPACE, 8},
      {true, KEY_F(1), Ext(59)},
      {true, KEY_F(10), Ext(68)},
      {true, KEY_F(11), Ext(133)},
      {true, KEY_F(12), Ext(134)},
      {true, KEY_HOME, Ext(71)},
      {true, KEY_UP, Ext(72)},
      {true, KEY_PPAGE, Ext(73)},
      {true, KEY_LEFT, Ext(75)},
      {true, KEY_RIGHT, Ext(77)},
      {true, KEY_END, Ext(79)},
      {true, KEY_DOWN, Ext(80)},
      {true, KEY_NPAGE, Ext(81)},
      {true, KEY_IC, Ext(82)},
      {true, KEY_DC, Ext(83)},
      {true, KEY_BTAB, Ext(15)},
      {true, KEY_FIND, Ext(71)},
      {true, KEY_SELECT, Ext(79)},
      {true, KEY_F(13), 0},
      {true, KEY_RESIZE, 0},
      {true, KEY_MOUSE, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::KeyFromCurses(c.function_key, c.code), c.expected)
        << (c.function_key ? "key " : "char ") << c.code;
  }
}

TEST(Cp437, ShowsTheBoxesBlocksLettersAndControlGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t unicode;
    char ascii;
  } cases[] = {
      {'A', U'A', 'A'}, {0, U' ', ' '},   {1, U'☺', 'o'},   {7, U'•', '.'},   {16, U'►', '>'},
      {24, U'↑', '^'},  {31, U'▼', 'v'},  {127, U'⌂', '^'}, {128, U'Ç', 'C'}, {130, U'é', 'e'},
      {154, U'Ü', 'U'}, {176, U'░', '#'}, {179, U'│', '|'}, {186, U'║', '|'}, {187, U'╗', '+'},
      {188, U'╝', '+'}, {196, U'─', '-'}, {200, U'╚', '+'}, {201, U'╔', '+'}, {205, U'═', '-'},
      {219, U'█', '#'}, {223, U'▀', '#'}, {225, U'ß', 'B'}, {227, U'π', 'p'}, {248, U'°', 'o'},
      {254, U'■', '#'}, {255, U' ', ' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::Cp437ToUnicode(c.byte), c.unicode) << int(c.byte);
    EXPECT_EQ(console::Cp437ToAscii(c.byte), c.ascii) << int(c.byte);
  }
  // Every byte 128..254 reads back from its glyph: the table has no duplicates.
  for (int b = 128; b < 255; ++b) {
    EXPECT_EQ(console::Cp437FromUnicode(console::Cp437ToUnicode(static_cast<uint8_t>(b))), b);
  }
}

}  // namespace

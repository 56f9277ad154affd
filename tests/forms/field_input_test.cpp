/*
 * Drives forms::FieldInput with scripted keys on an in-memory console and checks the state it
 * leaves behind. An Editor starts the console and paints the test form, then a key script is
 * queued and FieldInput reads it until a key ends the input or the script runs out. The results
 * are read from the returned key, CurField, the cursor, the screen cells and ScreenImage. Screen
 * and image are checked separately because they can differ, as in the no-echo field.
 */
#include "forms/field_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "tests/forms/test_form_table.h"

namespace {

using console::Ext;
using console::KeyCode;

// Extended keys reach a reader as two codes, a zero and then a second one. The table expects that
// second code as the last key, for example 73 for kPgUp.
constexpr KeyCode kShiftTab = Ext(console::kScanShiftTab), kHome = Ext(console::kScanHome),
                  kUp = Ext(console::kScanUp), kLeft = Ext(console::kScanLeft),
                  kRight = Ext(console::kScanRight), kEnd = Ext(console::kScanEnd),
                  kDown = Ext(console::kScanDown), kPgUp = Ext(console::kScanPgUp),
                  kPgDn = Ext(console::kScanPgDn), kIns = Ext(console::kScanIns),
                  kDel = Ext(console::kScanDel);
constexpr KeyCode kTab = console::kTab, kEnter = console::kEnter, kEsc = console::kEsc,
                  kCtrlD = console::kCtrlD;

// A fresh console and painted form for one script. FieldInput is given only the form, so FormInit
// must tie it to con first, and con has to live as long as the form is used.
struct Editor {
  console::Console con;
  forms::FormState form;
  Editor() {
    console::MemoryStart(con, console::DateTime{});
    forms::FormInit(form, forms_test::kTestForm, con);
    forms::PaintForm(form);
  }
  // The start field is set here because PaintForm leaves CurField at 1, a protected field. Keys
  // are queued behind those already waiting, so a second Run first reads what an earlier one left
  // unread.
  uint8_t Run(int start_field, const std::vector<KeyCode>& keys) {
    form.CurField = start_field;
    for (KeyCode key : keys) console::AddKey(con, key);
    return forms::FieldInput(form);  // a script that runs out ends with Esc
  }
  // Column and row count from 1, as on the console; the string index counts from 0.
  std::string Image(int column, int row, int length) const {
    return forms::ImageRow(form.ScreenImage, row).substr(column - 1, length);
  }
};

std::vector<KeyCode> Typed(std::string_view text) {
  return {text.begin(), text.end()};
}

// Test form: 1, 2 protected on row 1; 3 (2, 17, 9); 4 (2, 40, 2); 5 protected (3, 2); 6 no echo
// (3, 10, 4); 7 the last (23, 2, 5).
TEST(FieldInput, EveryKey) {
  struct Case {
    const char* what;
    int start_field;
    std::vector<KeyCode> keys;
    // Expected both as the return value and in LastKey. 27 stands for a typed Esc and also for a
    // script that ran out, so the moving keys show their effect through field, column and row.
    uint8_t last_key;
    int field, column, row;       // CurField and the cursor at the end
    const char* image = nullptr;  // when set: the image from the start of the start field
  } cases[] = {
      {"Tab to the next field", 3, {kTab}, 27, 4, 40, 2},
      {"Tab skips a protected field", 4, {kTab}, 27, 6, 10, 3},
      {"Tab on the last field goes to its start", 7, {kRight, kTab}, 27, 7, 2, 23},
      {"Shift-Tab to the previous field", 4, {kRight, kShiftTab}, 27, 3, 17, 2},
      {"Shift-Tab skips a protected field backward", 6, {kShiftTab}, 27, 4, 40, 2},
      {"Shift-Tab never enters fields 1 and 2", 3, {kRight, kShiftTab}, 27, 3, 17, 2},
      {"Down as Tab", 4, {kDown}, 27, 6, 10, 3},
      {"Down on the last field", 7, {kRight, kDown}, 27, 7, 2, 23},
      {"Up as Shift-Tab", 6, {kUp}, 27, 4, 40, 2},
      {"Up on field 3 stays", 3, {kRight, kUp}, 27, 3, 17, 2},
      {"Right moves one column", 3, {kRight, kRight}, 27, 3, 19, 2},
      {"Right on the last column goes to the next field",
       3,
       {kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight},
       27,
       4,
       40,
       2},
      {"Right past the last field's end goes to its start",
       7,
       {kRight, kRight, kRight, kRight, kRight},
       27,
       7,
       2,
       23},
      {"Left moves one column", 3, {kRight, kRight, kLeft}, 27, 3, 18, 2},
      {"Left at the start goes to the previous field's start", 4, {kLeft}, 27, 3, 17, 2},
      {"Left at the start of field 3 stays", 3, {kLeft}, 27, 3, 17, 2},
      {"Home", 7, {kHome}, 27, 3, 17, 2},
      {"End goes to the start of the last field", 3, {kEnd}, 27, 7, 2, 23},
      {"typing stores and moves on", 3, Typed("12"), 27, 3, 19, 2, "12       "},
      {"the ninth character moves to the next field", 3, Typed("123456789"), 27, 4, 40, 2,
       "123456789"},
      {"the tenth lands in the next field", 3, Typed("1234567890"), 27, 4, 41, 2},
      {"typing across a protected field", 4, Typed("abc"), 27, 6, 11, 3},
      {"typing past the last field starts it again", 7, Typed("abcdef"), 27, 7, 3, 23, "fbcde"},
      {"Backspace is stored and moves the cursor left",
       4,
       {'a', console::kBackspace},
       27,
       4,
       40,
       2,
       "a\x08"},
      {"Backspace at a field's start goes to the previous one",
       4,
       {console::kBackspace},
       27,
       3,
       17,
       2,
       "\x08 "},
      {"Ctrl-D is stored and ends the input", 3, {'a', kCtrlD, 'b'}, 32, 3, 19, 2, "a\x04       "},
      {"F9 ends the input", 3, {kRight, console::F(9), 'b'}, 67, 3, 18, 2, "         "},
      {"F1 ends the input", 3, {console::F(1)}, 59, 3, 17, 2},
      {"F10 ends the input", 4, {console::F(10)}, 68, 4, 40, 2},
      {"PgUp ends the input", 3, {kPgUp}, 73, 3, 17, 2},
      {"PgDn ends the input", 3, {kPgDn}, 81, 3, 17, 2},
      {"Enter ends the input and stays", 3, {'x', kEnter, 'y'}, 13, 3, 18, 2, "x        "},
      {"Esc ends the input", 3, {kEsc, 'y'}, 27, 3, 17, 2, "         "},
      {"ignored keys", 3, {kIns, kDel, console::F(11), console::F(12)}, 27, 3, 17, 2},
  };
  for (const Case& c : cases) {
    // A new Editor for each case, since unread keys, such as the 'y' after Enter, would otherwise
    // leak into the next one.
    Editor e;
    const forms::Field& start = forms::FieldOf(forms_test::kTestForm, c.start_field);
    EXPECT_EQ(e.Run(c.start_field, c.keys), c.last_key) << c.what;
    EXPECT_EQ(e.form.LastKey, c.last_key) << c.what;
    EXPECT_EQ(e.form.CurField, c.field) << c.what;
    EXPECT_EQ(console::WhereX(e.con), c.column) << c.what;
    EXPECT_EQ(console::WhereY(e.con), c.row) << c.what;
    // The image is read from the start field even when the cursor has moved on. In "typing past
    // the last field", a to e fill columns 2-6 and f wraps round over the a, giving "fbcde" with
    // the cursor at column 3.
    if (c.image != nullptr) {
      const std::string expected = c.image;
      EXPECT_EQ(e.Image(start.column, start.row, static_cast<int>(expected.size())), expected)
          << c.what;
    }
  }
}

TEST(FieldInput, ProtectedFieldsAreNeverEntered) {
  // Every moving key from every enterable field, many times over: the cursor never stands in
  // field 1, 2 or 5.
  const std::vector<KeyCode> moves = {kTab,  kShiftTab, kUp, kDown, kLeft, kRight,
                                      kHome, kEnd,      'z', kLeft, kLeft, kShiftTab};
  Editor e;
  e.form.CurField = 3;
  for (int round = 0; round < 30; ++round) {
    for (KeyCode key : moves) {
      console::AddKey(e.con, key);
      // Enter ends the input after each single move, so CurField can be checked at every step; it
      // carries over to the next call.
      console::AddKey(e.con, kEnter);
      forms::FieldInput(e.form);
      EXPECT_NE(e.form.CurField, 1);
      EXPECT_NE(e.form.CurField, 2);
      EXPECT_NE(e.form.CurField, 5);
      EXPECT_GE(console::WhereY(e.con), 2);
    }
  }
}

TEST(FieldInput, NoEchoFieldShowsBlanksButKeepsTheTypedText) {
  Editor e;
  e.Run(6, Typed("pw"));
  // The image must hold the real text, because TakeRecord builds the record from it.
  EXPECT_EQ(e.Image(10, 3, 2), "pw");
  EXPECT_EQ(console::RowText(e.con, 3).substr(9, 2), "  ");
  EXPECT_EQ(console::ColorAt(e.con, 10, 3), 3);  // written in the field's colour all the same
}

// A control code typed into a field shows in the cell where it is stored, as its glyph, and
// the cursor goes where the code takes it: the screen shows exactly what the record will hold.
TEST(FieldInput, ControlCodesShowWhereTheyAreStored) {
  struct Case {
    const char* what;
    std::string typed;
    std::string field;  // field 3 (row 2, columns 17-25) on the screen and in the image
  } cases[] = {
      {"a typo, Backspace, the letter", "Hellp\bo", "Hello\b   "},
      {"Backspace twice", "ab\b\bc", "c\b\b      "},
      {"Ctrl-A moves on",
       "a\x01"
       "b",
       "a\x01"
       "b      "},
      {"the bell stays in place", "ab\ac", "abc      "},
  };
  // In "Hellp\bo" the p lands in column 21 and the Backspace is stored in column 22, which puts
  // the cursor back on 21, where the o replaces the p. The bell is stored without moving the
  // cursor, so the next letter overwrites it.
  for (const Case& c : cases) {
    Editor e;
    e.Run(3, Typed(c.typed));
    EXPECT_EQ(e.Image(17, 2, 9), c.field) << c.what;
    EXPECT_EQ(console::RowText(e.con, 2).substr(16, 9), c.field) << c.what;
  }
}

// M and K are letters whose input colour differs from the colour ShowRecord paints with, which is
// 15 for both, so a mix-up of the two maps would show here.
TEST(FieldInput, TypesInTheInputColour) {
  Editor e;
  e.Run(4, Typed("mm"));  // 'M' is typed in magenta
  EXPECT_EQ(console::ColorAt(e.con, 40, 2), 5);
  Editor k;
  k.Run(7, Typed("k"));  // 'K' in black
  EXPECT_EQ(console::ColorAt(k.con, 2, 23), 0);
  EXPECT_EQ(console::CharAt(k.con, 2, 23), 'k');
}

TEST(FieldInput, StartsAtTheFieldLeftFromTheLastInput) {
  Editor e;
  e.Run(3, {kTab, console::F(2)});
  EXPECT_EQ(e.form.CurField, 4);
  console::AddKeys(e.con, "q");
  console::AddKey(e.con, kEnter);
  // Called directly, since Run would set CurField again. The q must land at column 40, the start
  // of field 4, where F2 ended the first input.
  forms::FieldInput(e.form);
  EXPECT_EQ(e.Image(40, 2, 1), "q");
}

// An ended console acts like Esc even with keys still queued.
TEST(FieldInput, StopsWhenTheProgramHasEnded) {
  Editor e;
  e.con.ended = true;
  console::AddKeys(e.con, "abc");
  EXPECT_EQ(forms::FieldInput(e.form), console::kEsc);
  EXPECT_EQ(e.Image(17, 2, 3), "   ");
}

}  // namespace

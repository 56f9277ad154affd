#include "forms/form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "tests/forms/test_form_table.h"

namespace {

using forms_test::kTestForm;
using forms_test::kTestFormKeepsLengths;

struct Painted {
  console::Console con;
  forms::FormState form;
  explicit Painted(const forms::FormTable& table) {
    console::MemoryStart(con, console::DateTime{});
    forms::FormInit(form, table, con);
    forms::PaintForm(form);
  }
};

TEST(FormTable, RecordSizeAndFieldOffsets) {
  EXPECT_EQ(forms::RecordSizeOf(kTestForm), 4 + 11 + 12 + 10 + 3 + 6 + 5 + 6);
  EXPECT_EQ(forms::FieldOffset(kTestForm, 1), 4);
  EXPECT_EQ(forms::FieldOffset(kTestForm, 2), 15);
  EXPECT_EQ(forms::FieldOffset(kTestForm, 7), 4 + 11 + 12 + 10 + 3 + 6 + 5);
  EXPECT_TRUE(forms::IsKeyField(kTestForm, 3));
  EXPECT_FALSE(forms::IsKeyField(kTestForm, 4));
  EXPECT_FALSE(forms::IsKeyField(kTestForm, 0));
  EXPECT_FALSE(forms::IsKeyField(kTestForm, 8));
}

TEST(FormTable, ColourMapsDifferOnlyForKMAndUnknownLetters) {
  const std::string letters = "KBGCRMYWZ";
  const int input[] = {0, 1, 2, 3, 4, 5, 14, 15, 6};  // 6: the colour already set stays
  const int paint[] = {15, 1, 2, 3, 4, 15, 14, 15, 15};
  for (size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(forms::InputColor(letters[i], 6), input[i]) << letters[i];
    EXPECT_EQ(forms::PaintColor(letters[i]), paint[i]) << letters[i];
  }
}

TEST(PaintForm, ResetsTheStateAndPaintsLinesFrameAndTitle) {
  Painted p(kTestForm);
  p.form.CurField = 4;
  p.form.MessageLine = "old";
  std::memset(p.form.CurrentRecord, 'x', sizeof p.form.CurrentRecord);
  forms::PaintForm(p.form);
  const console::Console& con = p.con;

  EXPECT_EQ(p.form.CurField, 1);
  EXPECT_EQ(p.form.FirstField, 1);
  EXPECT_EQ(p.form.FieldCount, 7);
  EXPECT_EQ(p.form.RecordSize, 57);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p.form.CurrentRecord), 57), std::string(57, ' '));
  EXPECT_EQ(p.form.CurrentRecord[57], 'x');  // nothing past RecordSize
  EXPECT_EQ(p.form.MessageLine, std::string(79, ' '));

  // The frame in red, corners at columns 1 and 79, rows 1 and 25; nothing of it in the image.
  struct Corner {
    int column, row;
    uint8_t ch;
  } frame[] = {{1, 1, 201},   {2, 1, 205},   {78, 1, 205}, {79, 1, 187},
               {79, 2, 186},  {79, 24, 186}, {1, 25, 200}, {2, 25, 205},
               {78, 25, 205}, {79, 25, 188}, {1, 24, 186}, {1, 3, 186}};
  for (const Corner& c : frame) {
    EXPECT_EQ(console::CharAt(con, c.column, c.row), c.ch) << c.column << "," << c.row;
    EXPECT_EQ(console::ColorAt(con, c.column, c.row), 4) << c.column << "," << c.row;
    EXPECT_EQ(forms::ImageCell(p.form.ScreenImage, c.column, c.row), ' ');
  }
  // Row 2's label overwrote the left edge and column 80 got the display's last character, but
  // the frame's right edge came after it.
  EXPECT_EQ(console::CharAt(con, 1, 2), 186);
  EXPECT_EQ(console::CharAt(con, 80, 2), 'X');
  EXPECT_EQ(console::ColorAt(con, 80, 2), 1);
  EXPECT_EQ(console::CharAt(con, 80, 1), ' ');

  // The title, inner blank included, in red over the top edge; the edge beyond it stays.
  const std::string top = console::RowText(con, 1);
  EXPECT_EQ(top.substr(19, 9), "TEST FORM");
  EXPECT_EQ(static_cast<uint8_t>(top[18]), 205);
  EXPECT_EQ(static_cast<uint8_t>(top[28]), 205);
  for (int column = 20; column <= 28; ++column) EXPECT_EQ(console::ColorAt(con, column, 1), 4);

  // Labels in blue; the image keeps columns 1 to 79 of an image text only.
  EXPECT_EQ(console::RowText(con, 2).substr(1, 7), "NUMBER:");
  EXPECT_EQ(console::ColorAt(con, 2, 2), 1);
  EXPECT_EQ(forms::ImageRow(p.form.ScreenImage, 2), " NUMBER:" + std::string(72, ' '));
  EXPECT_EQ(forms::ImageRow(p.form.ScreenImage, 1), std::string(forms_test::kTestTitle));

  // A display-only line is on the screen at its column but not in the image.
  EXPECT_EQ(console::RowText(con, 22).substr(2, 9), "hint only");
  EXPECT_EQ(console::ColorAt(con, 3, 22), 1);
  EXPECT_EQ(forms::ImageRow(p.form.ScreenImage, 22), std::string(80, ' '));
}

TEST(ShowRecord, PaintsEveryCharacterInThePaintColourAndKeepsACopy) {
  Painted p(kTestForm);
  forms::FormState& form = p.form;
  form.CurrentRecord[0] = 'P';  // the prefix is not copied into ShownRecord
  forms::SetFieldText(form, 3, "12");
  // A field whose length byte is short still shows all its stored characters.
  std::memcpy(form.CurrentRecord + forms::FieldOffset(kTestForm, 3) + 1 + 2, "tail", 4);
  forms::SetFieldText(form, 4, "ab");
  forms::SetFieldText(form, 7, "seven");
  forms::ShowRecord(form);

  EXPECT_EQ(console::RowText(p.con, 2).substr(16, 9), "12tail   ");
  EXPECT_EQ(forms::ImageRow(form.ScreenImage, 2).substr(16, 9), "12tail   ");
  EXPECT_EQ(console::ColorAt(p.con, 17, 2), 2);   // G
  EXPECT_EQ(console::ColorAt(p.con, 40, 2), 15);  // M is painted white
  EXPECT_EQ(console::ColorAt(p.con, 2, 23), 15);  // K is painted white
  EXPECT_EQ(console::RowText(p.con, 23).substr(1, 5), "seven");
  EXPECT_EQ(form.ShownRecord[0], 0);
  EXPECT_EQ(std::memcmp(form.ShownRecord + 4, form.CurrentRecord + 4, form.RecordSize - 4), 0);
}

// A record's control codes show in their own cells, with no bell and no cursor move that
// would shift or hide the characters after them.
TEST(ShowRecord, ShowsControlCodesInTheirCells) {
  Painted p(kTestForm);
  forms::FormState& form = p.form;
  const std::string stored = "a\a\b\n\rb\x01\x1b ";
  forms::SetFieldText(form, 3, stored);
  const int bells = p.con.memory.bells;
  forms::ShowRecord(form);
  EXPECT_EQ(console::RowText(p.con, 2).substr(16, 9), stored);
  EXPECT_EQ(console::RowText(p.con, 3).substr(16, 9),
            forms::ImageRow(form.ScreenImage, 3).substr(16, 9));
  EXPECT_EQ(p.con.memory.bells, bells);
}

TEST(SetFieldText, SetsTheLengthByteAndLeavesTheRestOfTheField) {
  Painted p(kTestForm);
  uint8_t* field3 = p.form.CurrentRecord + forms::FieldOffset(kTestForm, 3);
  forms::SetFieldText(p.form, 3, "abcdefghi");
  forms::SetFieldText(p.form, 3, "XY");
  EXPECT_EQ(field3[0], 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field3 + 1), 9), "XYcdefghi");
  forms::SetFieldText(p.form, 3, "0123456789ABC");  // cut to the field's length
  EXPECT_EQ(field3[0], 9);
  EXPECT_EQ(forms::FieldText(kTestForm, p.form.CurrentRecord, 3), "012345678");
  EXPECT_EQ(field3[10], ' ');  // field 4's length byte is untouched
}

// Takes a record from the screen image after it was shown and edited on the image.
TEST(TakeRecord, RoundTripsWithShowRecord) {
  for (const forms::FormTable* table : {&kTestForm, &kTestFormKeepsLengths}) {
    Painted p(*table);
    forms::FormState& form = p.form;
    uint8_t original[forms::kMaxRecordSize];
    for (int i = 0; i < form.RecordSize; ++i) original[i] = static_cast<uint8_t>(i * 7 + 1);
    std::memcpy(form.CurrentRecord, original, form.RecordSize);
    forms::ShowRecord(form);
    std::memset(form.CurrentRecord + 4, 0, form.RecordSize - 4);
    forms::ImageCell(form.ScreenImage, 18, 2) = 'Q';  // as if typed into field 3
    forms::TakeRecord(form);

    for (int f = 1; f <= 7; ++f) {
      const int offset = forms::FieldOffset(*table, f);
      const int length = forms::FieldOf(*table, f).length;
      std::string expected(reinterpret_cast<char*>(original + offset + 1), length);
      if (f == 3) expected[1] = 'Q';
      EXPECT_EQ(forms::FieldText(*table, form.CurrentRecord, f), expected) << f;
      // With take_sets_length the length byte is the field's length; without it the byte
      // stays as it was (zero here).
      EXPECT_EQ(form.CurrentRecord[offset], table->take_sets_length ? length : 0) << f;
    }
    EXPECT_EQ(form.CurrentRecord[0], original[0]);  // the prefix is not touched either
  }
}

}  // namespace

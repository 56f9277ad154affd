/*
 * These tests pin the phrase form's fixed layout: where each field sits in the record, what
 * painting puts on the screen, and where the cursor goes on field keys. Each test that needs a
 * form builds its own painted one on an in-memory console, so nothing carries over between them.
 * Painting fills two surfaces, the console and the form's ScreenImage, and the checks compare both
 * because they differ in places.
 */
#include "phrase/phrase_form.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "forms/field_input.h"

namespace {

// The console is declared before the form, so it is constructed first and outlives it. It must
// also be started before the form is initialised on it and painted.
struct PhraseForm {
  console::Console con;
  forms::FormState form;
  PhraseForm() {
    console::MemoryStart(con, console::DateTime{});
    forms::FormInit(form, phrase::kPhraseForm, con);
    forms::PaintForm(form);
  }
};

TEST(PhraseForm, RecordLayout) {
  EXPECT_EQ(forms::RecordSizeOf(phrase::kPhraseForm), phrase::kRecordSize);
  // Each offset points at a field's length byte, with the text right after it. The first follows a
  // 4-byte prefix; field 1 holds 10 characters, so field 2 starts at 4 + 1 + 10 = 15.
  const int offsets[phrase::kFieldCount] = {4,   15,  27,  37,  40,  50,  60,  101, 111,
                                            190, 269, 348, 427, 506, 585, 664, 743, 822};
  // Fields are numbered from 1, the array from 0.
  for (int f = 1; f <= phrase::kFieldCount; ++f) {
    EXPECT_EQ(forms::FieldOffset(phrase::kPhraseForm, f), offsets[f - 1]) << f;
  }
  EXPECT_TRUE(forms::IsKeyField(phrase::kPhraseForm, phrase::kPhraseNumberField));
  EXPECT_TRUE(forms::IsKeyField(phrase::kPhraseForm, phrase::kPhraseField));
  EXPECT_EQ(phrase::kPhraseForm.message_column, 2);
}

TEST(PhraseForm, PaintsLabelsFrameAndTitle) {
  PhraseForm p;
  const console::Console& con = p.con;
  const std::string row1 = console::RowText(con, 1);
  // The cast matters where char is signed: 201 would otherwise compare as a negative number.
  EXPECT_EQ(static_cast<uint8_t>(row1[0]), 201);
  EXPECT_EQ(static_cast<uint8_t>(row1[30]), 205);
  EXPECT_EQ(row1.substr(31, 8), "TELVARIN");  // columns 32 to 39, over the top edge
  EXPECT_EQ(static_cast<uint8_t>(row1[39]), 205);
  EXPECT_EQ(static_cast<uint8_t>(row1[78]), 187);
  for (int column = 32; column <= 39; ++column) EXPECT_EQ(console::ColorAt(con, column, 1), 4);

  struct Label {
    int column, row;
    const char* text;
  } labels[] = {
      {2, 2, "PHRASE NUMBER:"},
      {33, 2, "SPEED:"},
      {48, 2, "Thru:"},
      {64, 2, "Next:"},
      {2, 3, "PHRASE:"},
      {56, 3, "CHARACTER SET:"},
      {2, 24, "Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util"}};
  for (const Label& l : labels) {
    const std::string text = l.text;
    // Screen columns count from 1 and string positions from 0, hence the minus one.
    EXPECT_EQ(console::RowText(con, l.row).substr(l.column - 1, text.size()), text);
    for (size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(console::ColorAt(con, l.column + static_cast<int>(i), l.row), 1) << text;
    }
  }
  // Row 3: the screen shows "CHARACTER SET:" from column 56, the image keeps it from 55.
  EXPECT_EQ(forms::ImageRow(p.form.ScreenImage, 3).substr(54, 14), "CHARACTER SET:");
  EXPECT_EQ(console::CharAt(con, 55, 3), ' ');
  EXPECT_EQ(forms::ImageRow(p.form.ScreenImage, 2),
            std::string(" PHRASE NUMBER:                 SPEED:         Thru:           Next:"
                        "           ") +
                " ");
  // The frame's edges where no label covers them, in red; the image holds none of it.
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(console::CharAt(con, 79, row), 186) << row;
    EXPECT_EQ(console::CharAt(con, 1, row), 186) << row;
    EXPECT_EQ(console::ColorAt(con, 1, row), 4) << row;
  }
  EXPECT_EQ(console::CharAt(con, 1, 25), 200);
  EXPECT_EQ(console::CharAt(con, 40, 25), 205);
  EXPECT_EQ(console::CharAt(con, 79, 25), 188);
  EXPECT_EQ(forms::ImageRow(p.form.ScreenImage, 25), std::string(80, ' '));
  // Only columns 1 to 31 are compared, stopping just before the title's first column, 32.
  EXPECT_EQ(forms::ImageRow(p.form.ScreenImage, 1).substr(0, 31), std::string(31, ' '));
}

TEST(PhraseForm, FieldInputOnTheRealTable) {
  using console::Ext;
  // Field 3 is the first that takes input, so keys that move backwards stay there, while End jumps
  // to the last field, 18.
  struct Case {
    const char* what;
    console::KeyCode key;
    int field, column, row;
  } cases[] = {
      {"Shift-Tab", Ext(console::kScanShiftTab), 3, 17, 2},
      {"Up", Ext(console::kScanUp), 3, 17, 2},
      {"Home", Ext(console::kScanHome), 3, 17, 2},
      {"Left", Ext(console::kScanLeft), 3, 17, 2},
      {"End", Ext(console::kScanEnd), 18, 2, 23},
      {"Tab", console::kTab, 4, 40, 2},
  };
  for (const Case& c : cases) {
    PhraseForm p;  // CurField 1 after painting: input starts on field 3
    console::AddKey(p.con, c.key);
    forms::FieldInput(p.form);
    EXPECT_EQ(p.form.CurField, c.field) << c.what;
    EXPECT_EQ(console::WhereX(p.con), c.column) << c.what;
    EXPECT_EQ(console::WhereY(p.con), c.row) << c.what;
  }
}

// A length byte holds the field's full width however little text is in it: field 7, at offset 60,
// gets 40.
TEST(PhraseForm, TakeRecordSetsEveryLengthByte) {
  PhraseForm p;
  forms::ShowRecord(p.form);
  forms::TakeRecord(p.form);
  for (int f = 1; f <= phrase::kFieldCount; ++f) {
    EXPECT_EQ(p.form.CurrentRecord[forms::FieldOffset(phrase::kPhraseForm, f)],
              forms::FieldOf(phrase::kPhraseForm, f).length)
        << f;
  }
}

}  // namespace

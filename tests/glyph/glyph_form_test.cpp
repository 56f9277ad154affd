/*
 * Checks the glyph form's record layout, its painted screen, cursor movement between fields, and
 * the copying of screen text back into the record. Each test that needs a screen builds a fresh
 * console and form, so no keys or text carry over. Keys are queued on the console first, then
 * FieldInput consumes them and leaves the cursor and CurField to be checked.
 */
#include "glyph/glyph_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "forms/field_input.h"

namespace {

// The console is started before FormInit binds the form to it, and painting comes last. Declaring
// con before form also makes the console outlive the form.
struct GlyphForm {
  console::Console con;
  forms::FormState form;
  GlyphForm() {
    console::MemoryStart(con, console::DateTime{});
    forms::FormInit(form, glyph::kGlyphForm, con);
    forms::PaintForm(form);
  }
};

TEST(GlyphForm, RecordLayout) {
  EXPECT_EQ(forms::RecordSizeOf(glyph::kGlyphForm), glyph::kRecordSize);
  EXPECT_EQ(forms::FieldOffset(glyph::kGlyphForm, glyph::kCharacterSetField), 27);
  EXPECT_EQ(forms::FieldOffset(glyph::kGlyphForm, glyph::kCharacterField), 37);
  for (int r = 1; r <= glyph::kGridRows; ++r) {
    // A row takes 16 bytes, a length byte and 15 cells, so row 1 starts at 39 and row 2 at 55.
    EXPECT_EQ(forms::FieldOffset(glyph::kGlyphForm, glyph::kFirstGridRowField + r - 1),
              39 + 16 * (r - 1));
  }
  EXPECT_EQ(glyph::kGlyphForm.message_column, 1);
}

TEST(GlyphForm, PaintsLabelsFrameTitleAndTheHint) {
  GlyphForm p;
  const console::Console& con = p.con;
  const std::string row1 = console::RowText(con, 1);
  // RowText is indexed from 0 while screen columns count from 1. The cast matters because a signed
  // char would make 201 negative.
  EXPECT_EQ(static_cast<uint8_t>(row1[0]), 201);
  EXPECT_EQ(static_cast<uint8_t>(row1[25]), 205);
  EXPECT_EQ(row1.substr(26, 7), "KESTOVA");  // columns 27 to 33
  EXPECT_EQ(static_cast<uint8_t>(row1[33]), 205);
  EXPECT_EQ(console::ColorAt(con, 27, 1), 4);
  EXPECT_EQ(console::RowText(con, 2).substr(1, 14), "CHARACTER SET:");
  EXPECT_EQ(console::RowText(con, 4).substr(1, 10), "CHARACTER:");
  EXPECT_EQ(console::ColorAt(con, 2, 4), 1);

  // The hint is on the screen from column 2 of row 23, in blue, but not in the screen image.
  const std::string hint = "Depress  F1 to Scroll - ESC to Exit";
  EXPECT_EQ(console::RowText(con, 23).substr(1, hint.size()), hint);
  EXPECT_EQ(console::ColorAt(con, 2, 23), 1);
  EXPECT_EQ(console::CharAt(con, 1, 23), 186);  // the frame's left edge
  EXPECT_EQ(forms::ImageRow(p.form.ScreenImage, 23), std::string(80, ' '));
  EXPECT_EQ(forms::ImageRow(p.form.ScreenImage, 24).substr(1, 7), "Ent-Get");
}

TEST(GlyphForm, InputStartsOnTheCharacterSetAndEndGoesToTheLastRow) {
  GlyphForm p;
  forms::FieldInput(p.form);
  EXPECT_EQ(p.form.CurField, glyph::kCharacterSetField);
  EXPECT_EQ(console::WhereX(p.con), 17);
  EXPECT_EQ(console::WhereY(p.con), 2);
  console::AddKey(p.con, console::Ext(console::kScanEnd));
  forms::FieldInput(p.form);
  EXPECT_EQ(p.form.CurField, 13);
  EXPECT_EQ(console::WhereY(p.con), 14);
  // The one character of field 4 moves straight on to the top row of the picture.
  console::AddKey(p.con, console::kTab);  // on the last field: back to its start
  console::AddKey(p.con, console::Ext(console::kScanHome));
  console::AddKey(p.con, console::kTab);
  console::AddKeys(p.con, "A");
  forms::FieldInput(p.form);
  EXPECT_EQ(p.form.CurField, glyph::kFirstGridRowField);
  EXPECT_EQ(console::WhereX(p.con), 27);
  EXPECT_EQ(console::WhereY(p.con), 6);
}

TEST(GlyphForm, TakeRecordLeavesTheLengthBytes) {
  GlyphForm p;
  uint8_t* record = p.form.CurrentRecord;
  for (int f = 1; f <= glyph::kFieldCount; ++f) {
    // Lengths such as 204 exceed what any field can hold, so a length recomputed from the text
    // would show up below.
    record[forms::FieldOffset(glyph::kGlyphForm, f)] = static_cast<uint8_t>(f == 5 ? 0 : 200 + f);
  }
  std::memcpy(record + 28, "ABC      ", 9);
  forms::ShowRecord(p.form);
  // Only the image changes here, after ShowRecord has filled it, so 'A' at record byte 38 must
  // come from TakeRecord.
  forms::ImageCell(p.form.ScreenImage, 13, 4) = 'A';  // as if typed into the character field
  forms::TakeRecord(p.form);
  for (int f = 1; f <= glyph::kFieldCount; ++f) {
    EXPECT_EQ(record[forms::FieldOffset(glyph::kGlyphForm, f)], f == 5 ? 0 : 200 + f) << f;
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 28), 9), "ABC      ");
  EXPECT_EQ(record[38], 'A');
}

}  // namespace

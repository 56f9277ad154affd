// KESTOVA sessions: glyphs typed, stored, found and browsed through its two indexes.
#include "glyph/kestova.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/glyph_record.h"
#include "tests/glyph/kestova_session.h"

namespace {

using console::F;
using glyph_test::Kestova;
using glyph_test::KeyOf;

constexpr console::KeyCode kUp = console::Ext(console::kScanUp);

// The keys met by pressing F2 until the end, from the cursor's field; the last message.
std::vector<std::string> BrowseAll(Kestova& s, bool on_character, std::string* last_message) {
  std::vector<std::string> keys;
  if (on_character) s.ToCharacter();
  while (s.Pass({F(2)}) && s.Message() == "Next Record Found") keys.push_back(s.Current());
  *last_message = s.Message();
  return keys;
}

TEST(Kestova, GlyphsOfTwoSetsAreBrowsedBySetAndCharacterAndByCharacterAlone) {
  Kestova s;
  ASSERT_TRUE(s.Start());
  // Added out of order: rows 1 to 6 of the record file.
  const struct {
    const char* set;
    char character;
  } added[] = {{"ABC", 'A'}, {"AB", 'a'}, {"AB", 'A'}, {"AB", ' '}, {"AB", '0'}, {"ABC", ' '}};
  for (const auto& glyph : added) {
    EXPECT_EQ(s.Add(glyph.set, glyph.character, {"#"}), "Record Has Been Added");
  }

  // "KESTOVA.I3": set AB before ABC (9 blank-padded bytes); in a set the blank first, then
  // digits, capitals, small letters.
  std::string last;
  s.Key(console::Ext(console::kScanHome));
  EXPECT_EQ(BrowseAll(s, false, &last),
            (std::vector<std::string>{KeyOf("AB", ' '), KeyOf("AB", '0'), KeyOf("AB", 'A'),
                                      KeyOf("AB", 'a'), KeyOf("ABC", ' '), KeyOf("ABC", 'A')}));
  EXPECT_EQ(last, "The End of the Database Has Been Reached");

  // "KESTOVA.I4": by character alone, equal characters by record number.
  EXPECT_EQ(BrowseAll(s, true, &last),
            (std::vector<std::string>{KeyOf("AB", ' '), KeyOf("ABC", ' '), KeyOf("AB", '0'),
                                      KeyOf("ABC", 'A'), KeyOf("AB", 'A'), KeyOf("AB", 'a')}));
  EXPECT_EQ(last, "The End of the Database Has Been Reached");

  // Get by set and character (the cursor on the picture after typing the character) ...
  s.TypeGlyph("AB", 'A');
  s.Pass({console::kEnter});
  EXPECT_EQ(s.Message(), "Record Found");
  EXPECT_EQ(s.Current(), KeyOf("AB", 'A'));
  s.TypeGlyph("AB", 'b');
  s.Pass({console::kEnter});
  EXPECT_EQ(s.Message(), "Record Not Found");
  // ... and by character alone: the first glyph of that character in any set.
  s.TypeGlyph("XYZ", 'A');
  s.Pass({kUp, console::kEnter});
  EXPECT_EQ(s.Message(), "Record Found");
  EXPECT_EQ(s.Current(), KeyOf("ABC", 'A'));
  // Find on CHARACTER SET: the first glyph at or after the typed key.
  s.TypeGlyph("AB", '1');
  s.Key(console::Ext(console::kScanHome));
  s.Pass({F(4)});
  EXPECT_EQ(s.Message(), "Search Record Found");
  EXPECT_EQ(s.Current(), KeyOf("AB", 'A'));

  EXPECT_EQ(s.Finish(), 0);
  EXPECT_TRUE(s.Check().empty());
}

TEST(Kestova, AddRefusesACharacterOfAnySetOnlyWithTheCursorOnCharacter) {
  Kestova s;
  ASSERT_TRUE(s.Start());
  const struct {
    const char* set;
    char character;
    bool on_character;
    const char* message;
  } steps[] = {
      {"AB", 'A', false, "Record Has Been Added"},
      {"ABC", 'A', true, "Duplicate Record"},  // A exists, in set AB
      {"ABC", 'A', false, "Record Has Been Added"},
      {"ABC", 'A', false, "Duplicate Record"},       // this set and character exist
      {"abc", 'A', false, "Record Has Been Added"},  // sets differ by letter case
      {"AB", 'a', true, "Record Has Been Added"},    // so do characters
      {" AB", 'A', false, "Record Has Been Added"},  // a leading blank makes another set
  };
  for (const auto& step : steps) {
    EXPECT_EQ(s.Add(step.set, step.character, {}, step.on_character), step.message)
        << step.set << "/" << step.character;
  }
  EXPECT_EQ(s.Finish(), 0);
  keycheck::IndexSummary glyphs;
  EXPECT_TRUE(keycheck::CheckIndexFile("KESTOVA.I3", glyph::kGlyphKeyLength, &glyphs).empty());
  EXPECT_EQ(glyphs.entries.size(), 5u);
  EXPECT_TRUE(s.Check().empty());
}

TEST(Kestova, UpdateAndDeleteFindTheGlyphByItsSetAndCharacterWhereverTheCursorIs) {
  Kestova s;
  ASSERT_TRUE(s.Start());
  ASSERT_EQ(s.Add("AB", 'A', {"ab-row-one"}), "Record Has Been Added");    // record 1
  ASSERT_EQ(s.Add("ABC", 'A', {"abc-row-one"}), "Record Has Been Added");  // record 2

  // Get ABC/A, change its first row and update it with the cursor on CHARACTER: "KESTOVA.I4"
  // would find AB/A first; Update goes by GlyphKey.
  s.TypeGlyph("ABC", 'A');
  s.Pass({console::kEnter});
  ASSERT_EQ(s.Message(), "Record Found");
  s.Type("new-row-one    ");  // the cursor is on the first picture row
  s.ToCharacter();
  s.Pass({F(7)});
  EXPECT_EQ(s.Message(), "Record Has Been Updated");
  EXPECT_EQ(s.form().CurField, glyph::kCharacterField);  // the cursor stays where it was
  s.TypeGlyph("ABC", 'A');
  s.Pass({console::kEnter});
  EXPECT_EQ(s.RecordField(glyph::kFirstGridRowField), "new-row-one    ");

  // A set typed over that no glyph has: nothing to update.
  s.TypeGlyph("XYZ", 'A');
  s.Pass({F(7)});
  EXPECT_EQ(s.Message(), "Update Record Not Found");

  // Delete ABC/A, again with the cursor on CHARACTER.
  s.TypeGlyph("ABC", 'A');
  s.ToCharacter();
  s.Pass({F(8)});
  EXPECT_EQ(s.Message(), "Record Has Been Deleted");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.form().CurrentRecord), glyph::kRecordSize),
            std::string(glyph::kRecordSize, ' '));
  s.TypeGlyph("ABC", 'A');
  s.Pass({F(8)});
  EXPECT_EQ(s.Message(), "Delete Record Not Found");

  // AB/A is untouched.
  s.TypeGlyph("AB", 'A');
  s.Pass({console::kEnter});
  EXPECT_EQ(s.Message(), "Record Found");
  EXPECT_EQ(s.RecordField(glyph::kFirstGridRowField), "ab-row-one     ");
  EXPECT_EQ(s.Finish(), 0);
  EXPECT_TRUE(s.Check().empty());
}

TEST(Kestova, UpdateStoresThePictureWithTheDateAndTimeOfItsPass) {
  Kestova s(console::DateTime{1994, 12, 7, 14, 30, 0, 5});
  ASSERT_TRUE(s.Start());
  ASSERT_EQ(s.Add("AB", 'A', {"first"}), "Record Has Been Added");
  s.TypeGlyph("AB", 'A', {"second"});
  s.Pass({F(7)});
  ASSERT_EQ(s.Message(), "Record Has Been Updated");
  EXPECT_EQ(s.Finish(), 0);
  const std::vector<uint8_t> data = forms_test::FileBytes("KESTOVA.DAT");
  ASSERT_EQ(data.size(), 2u * glyph::kRecordSize);
  const uint8_t* stored = data.data() + glyph::kRecordSize;
  auto text = [&](int offset, int length) {
    return std::string(reinterpret_cast<const char*>(stored + offset), length);
  };
  EXPECT_EQ(text(glyph::kDateOffset, glyph::kDateLength), "1994/12/7 ");
  EXPECT_EQ(text(glyph::kTimeOffset, glyph::kTimeLength), "14:30: 0: 5");
  EXPECT_EQ(glyph::GlyphKey(stored), KeyOf("AB", 'A'));
  EXPECT_EQ(text(glyph::CellOffset(1, 1), glyph::kGridColumns), "second         ");
  EXPECT_EQ(text(0, 4), "    ");  // the prefix of a record stored from a blank form
}

TEST(Kestova, PictureRowsAreColouredByRowNotByContent) {
  Kestova s;
  ASSERT_TRUE(s.Start());
  // Every row holds the letters of colours; the form paints them in their row's colour.
  s.TypeGlyph("AB", 'A',
              {"RGBYWC RGBYWC R", "RGBYWC RGBYWC R", "RGBYWC RGBYWC R", "RGBYWC RGBYWC R",
               "RGBYWC RGBYWC R", "RGBYWC RGBYWC R", "RGBYWC RGBYWC R", "RGBYWC RGBYWC R",
               "RGBYWC RGBYWC R"});
  ASSERT_EQ(s.Add("AB", 'A'), "Record Has Been Added");  // shows it in the next pass
  s.Pass({console::kEnter});
  const int row_colors[glyph::kGridRows] = {4, 2, 1, 14, 15, 3, 4, 2, 1};
  for (int r = 1; r <= glyph::kGridRows; ++r) {
    EXPECT_EQ(s.Row(5 + r).substr(26, 15), "RGBYWC RGBYWC R") << "row " << r;
    for (int column = 27; column <= 41; ++column) {
      EXPECT_EQ(console::ColorAt(s.con, column, 5 + r), row_colors[r - 1])
          << "row " << r << " column " << column;
    }
  }
  EXPECT_EQ(console::ColorAt(s.con, 17, 2), 15);  // the set white, the character green
  EXPECT_EQ(console::ColorAt(s.con, 13, 4), 2);
}

TEST(Kestova, TheFifteenthCellOfARowMovesTheCursorToTheNextRow) {
  Kestova s;
  ASSERT_TRUE(s.Start());
  s.TypeGlyph("AB", 'A');
  s.Type("123456789012345");  // fills picture row 1 (screen row 6)
  s.Type("x");                // the first cell of row 2 (screen row 7)
  s.Pass({console::kEnter});
  EXPECT_EQ(s.Row(6).substr(26, 15), "123456789012345");
  EXPECT_EQ(console::CharAt(s.con, 27, 7), 'x');
  EXPECT_EQ(console::ColorAt(s.con, 27, 7), 2);  // typed in row 2's colour
  EXPECT_EQ(s.form().CurField, glyph::kFirstGridRowField + 1);
  EXPECT_EQ(s.RecordField(glyph::kFirstGridRowField + 1), "x              ");
}

TEST(Kestova, ListWritesTheScreenImageToTheScreenWithoutTheHint) {
  Kestova s;
  ASSERT_TRUE(s.Start());
  s.Pass({F(5)});
  // 25 rows of 80 characters, each with CR LF, from the cursor on row 25: the form scrolls
  // up, and the image's key line (row 24) ends on screen row 23, above image row 25.
  EXPECT_EQ(s.Row(23),
            " Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util  ");
  // The hint is not in the screen image, so the listed row 23 is blank.
  EXPECT_EQ(s.Row(22), std::string(80, ' '));
  EXPECT_EQ(s.Message(), "");
  EXPECT_EQ(s.Finish(), 0);
  EXPECT_TRUE(forms_test::FileBytes("LPT1").empty());
}

}  // namespace

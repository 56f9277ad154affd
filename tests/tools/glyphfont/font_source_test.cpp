// The font source format, and the bundled block font drawn in it.
#include "tools/glyphfont/font_source.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/tools/glyphfont/test_support.h"

namespace glyphfont {
namespace {

constexpr char kInk = '\xDB';  // code page 437's solid block

GlyphFont BundledFont() {
  GlyphFont font;
  std::string error;
  EXPECT_TRUE(
      ParseFontSource(glyphfont_test::ReadBytes(GLYPHFONT_FONTS_DIR "/block.font"), &font, &error))
      << error;
  return font;
}

bool RowInked(const Picture& picture, int row) {  // row 1..9
  return picture.rows[row - 1].find(kInk) != std::string::npos;
}

TEST(BundledFont, HasEveryPrintableCharacterAsDoubleWidthDotsOfSolidBlocks) {
  const GlyphFont font = BundledFont();
  ASSERT_EQ(font.glyphs.size(), 95u);
  for (int c = 32; c < 127; ++c) {
    ASSERT_TRUE(font.glyphs.count(c)) << c;
    const Picture& picture = font.glyphs.at(c);
    for (const std::string& row : picture.rows) {
      ASSERT_EQ(row.size(), 15u);
      EXPECT_EQ(row.find_first_not_of(std::string(" ") + kInk), std::string::npos) << c;
      for (int dot = 0; dot < 7; ++dot) EXPECT_EQ(row[2 * dot], row[2 * dot + 1]) << c;
      EXPECT_EQ(row[14], ' ') << c;
    }
    EXPECT_EQ(IsBlank(picture), c == ' ') << c;
  }
}

TEST(BundledFont, KeepsOneBaselineCapHeightAndDescenderDepth) {
  const GlyphFont font = BundledFont();
  const std::string descending = "gjpqy,;_";
  for (int c = 33; c < 127; ++c) {
    const bool below = RowInked(font.glyphs.at(c), 8) || RowInked(font.glyphs.at(c), 9);
    EXPECT_EQ(below, descending.find(static_cast<char>(c)) != std::string::npos)
        << static_cast<char>(c);
  }
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789bdfhklt")) {
    EXPECT_TRUE(RowInked(font.glyphs.at(c), 1) && RowInked(font.glyphs.at(c), 7)) << c;
  }
  for (char c : std::string("acemnorsuvwxz")) {
    const Picture& picture = font.glyphs.at(c);
    EXPECT_FALSE(RowInked(picture, 1) || RowInked(picture, 2)) << c;
    EXPECT_TRUE(RowInked(picture, 3) && RowInked(picture, 7)) << c;
  }
  for (char c : std::string("gpqy")) {  // the bowl sits on the baseline like the other letters
    EXPECT_TRUE(RowInked(font.glyphs.at(c), 3) && RowInked(font.glyphs.at(c), 7)) << c;
  }
}

TEST(FontSource, MapsCellsAndReportsTheLineOfEachMistake) {
  const std::string rows9 = std::string("|  ##  \xE2\x96\x91        |\n") + [] {
    std::string rest;
    for (int i = 0; i < 8; ++i) rest += "|               |   \n";
    return rest;
  }();
  GlyphFont font;
  std::string error;
  ASSERT_TRUE(ParseFontSource("glyphfont source 1\r\n# comment\nmap # 219\n\nchar 65 A\n" + rows9,
                              &font, &error))
      << error;
  EXPECT_EQ(font.glyphs.at('A').rows[0], "  \xDB\xDB  \xB0        ");  // '#' mapped, a shade as is

  const std::string head = "glyphfont source 1\n";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"glyphfont source 2\n", "line 1: not a glyph font source"},
      {head + "char 65\n|   |\n", "line 3: a row is a bar, exactly 15 cells and a bar"},
      {head + "char 65\n" + rows9 + "char 65\n" + rows9, "line 12: 'A' is given twice"},
      {head + "char 256\n" + rows9, "line 2: char needs a code 0..255"},
      {head + "char 65\n" + rows9.substr(0, 60), "line 2: char 65 has fewer than 9 rows"},
      {head + "char 65\n" + rows9 + "map # 219\n", "line 12: map must come before"},
      {head + "char 65\n|\xE4\xB8\x80              |\n", "line 3: cell 1 is not in code page 437"},
      {head + "glyph 65\n", "line 2: expected"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseFontSource(c.text, &font, &error)) << c.message;
    EXPECT_EQ(error.substr(0, c.message.size()), c.message);
  }
}

}  // namespace
}  // namespace glyphfont

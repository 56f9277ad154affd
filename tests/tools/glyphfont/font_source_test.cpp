// The font source format, and the bundled block font drawn in it.
#include "tools/glyphfont/font_source.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

TEST(BundledFont, DrawsEveryPrintableCharacterOfTheCodePage) {
  const GlyphFont font = BundledFont();
  for (int c = 1; c < 256; ++c) {
    ASSERT_TRUE(font.glyphs.count(c)) << "no glyph for " << DescribeCharacter(c);
    const Picture& picture = font.glyphs.at(c);
    for (const std::string& row : picture.rows) {
      ASSERT_EQ(row.size(), 15u);
      EXPECT_EQ(row[14], ' ') << c;
    }
    // The blank and the no-break space are the only blank ones.
    EXPECT_EQ(IsBlank(picture), c == ' ' || c == 255) << c;
  }
  EXPECT_EQ(font.glyphs.size(), 255u);
  // ASCII is drawn in whole dots of the solid block, two cells wide.
  for (int c = 32; c < 127; ++c) {
    for (const std::string& row : font.glyphs.at(c).rows) {
      EXPECT_EQ(row.find_first_not_of(std::string(" ") + kInk), std::string::npos) << c;
      for (int dot = 0; dot < 7; ++dot) EXPECT_EQ(row[2 * dot], row[2 * dot + 1]) << c;
    }
  }
}

TEST(BundledFont, AnAccentedLetterIsItsLetterUnderTheAccentAllItsLettersShare) {
  const GlyphFont font = BundledFont();
  const auto rows = [&](uint8_t c) { return font.glyphs.at(c).rows; };
  // code page 437: é 130, è 138, ê 136, ë 137, á 160, à 133, â 131, ä 132, å 134, ó 162,
  // ò 149, ô 147, ö 148, ú 163, ù 151, û 150, ü 129, ñ 164, ÿ 152
  const struct {
    char base;
    std::vector<int> accented;  // the same accent on each
  } small[] = {
      {'e', {130, 138, 136, 137}},
      {'a', {160, 133, 131, 132, 134}},
      {'o', {162, 149, 147, 148}},
      {'u', {163, 151, 150, 129}},
      {'n', {164}},
      {'y', {152}},
  };
  for (const auto& letter : small) {
    for (int c : letter.accented) {
      const auto accented = rows(c), base = rows(letter.base);
      EXPECT_NE(accented[0], std::string(15, ' ')) << c;  // the accent on row 1
      for (int r = 1; r < kRows; ++r) EXPECT_EQ(accented[r], base[r]) << c << " row " << r + 1;
    }
  }
  // One accent, one drawing: acute on é á í ó ú É; diaeresis on ë ä ï ö ü ÿ Ä Ö Ü; grave on
  // è à ì ò ù; circumflex on ê â î ô û; tilde on ñ Ñ; ring on å Å.
  const std::vector<std::vector<int>> same_accent = {{130, 160, 161, 162, 163, 144},
                                                     {137, 132, 139, 148, 129, 152, 142, 153, 154},
                                                     {138, 133, 141, 149, 151},
                                                     {136, 131, 140, 147, 150},
                                                     {164, 165},
                                                     {134, 143}};
  for (const std::vector<int>& group : same_accent) {
    for (int c : group) EXPECT_EQ(rows(c)[0], rows(group[0])[0]) << c << " and " << group[0];
  }
  // The capitals under an accent keep to rows 2..7; the cedilla hangs below C and c.
  for (int c : {142, 143, 144, 153, 154, 165}) {
    EXPECT_TRUE(RowInked(font.glyphs.at(c), 2) && RowInked(font.glyphs.at(c), 7)) << c;
    EXPECT_FALSE(RowInked(font.glyphs.at(c), 8) || RowInked(font.glyphs.at(c), 9)) << c;
  }
  for (const auto& [cedilla, base] : {std::pair{128, 'C'}, std::pair{135, 'c'}}) {
    for (int r = 0; r < 7; ++r) EXPECT_EQ(rows(cedilla)[r], rows(base)[r]) << cedilla;
    EXPECT_TRUE(RowInked(font.glyphs.at(cedilla), 8)) << cedilla;
  }
}

TEST(BundledFont, BoxDrawingLinesMeetTheEdgesWhereTheirNeighboursDo) {
  const GlyphFont font = BundledFont();
  const std::string ink(2, kInk);
  const auto cells = [&](uint8_t c, int row, int first) {  // two cells from cell `first` (1..15)
    return font.glyphs.at(c).rows[row - 1].substr(first - 1, 2);
  };
  // ─ 196 and ═ 205 reach both sides on row 5, and rows 4 and 6; │ 179 and ║ 186 reach the top
  // and bottom in the middle dot column, and in the two beside it.
  EXPECT_EQ(font.glyphs.at(196).rows[4], std::string(14, kInk) + " ");
  EXPECT_EQ(font.glyphs.at(205).rows[3], std::string(14, kInk) + " ");
  EXPECT_EQ(font.glyphs.at(205).rows[5], std::string(14, kInk) + " ");
  for (int row : {1, 9}) {
    EXPECT_EQ(cells(179, row, 7), ink);
    EXPECT_EQ(cells(186, row, 5) + cells(186, row, 7) + cells(186, row, 9), ink + "  " + ink);
  }
  // ╔ 201: the outer line turns on row 4 at dot column 2, the inner one on row 6 at column 4.
  EXPECT_EQ(font.glyphs.at(201).rows[3], "    " + std::string(10, kInk) + " ");
  EXPECT_EQ(font.glyphs.at(201).rows[5], "    " + ink + "  " + std::string(6, kInk) + " ");
  EXPECT_EQ(font.glyphs.at(201).rows[8], "    " + ink + "  " + ink + "     ");
  // The full block fills the 14 cells of all 9 rows.
  for (const std::string& row : font.glyphs.at(219).rows) {
    EXPECT_EQ(row, std::string(14, kInk) + " ");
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
      {head + "piece 1x\n" + rows9, "line 2: piece needs a name that begins with a letter"},
      {head + "piece dot\n" + rows9 + "piece dot\n" + rows9, "line 12: piece dot is given twice"},
      {head + "piece dot\n" + rows9 + "map # 219\n", "line 12: map must come before"},
      {head + "piece dot\n" + rows9.substr(0, 60), "line 2: piece dot has fewer than 9 rows"},
      {head + "piece dot\n" + rows9 + "compose 66 65 dot\n",
       "line 12: compose: character 65 is not given above"},
      {head + "char 65\n" + rows9 + "compose 66 65 acute\n",
       "line 12: compose: no piece \"acute\" above"},
      {head + "char 65\n" + rows9 + "compose 66 short-A dot\n",
       "line 12: compose: no piece short-A"},
      {head + "char 65\n" + rows9 + "compose 65 65 x\n", "line 12: 'A' is given twice"},
      {head + "char 65\n" + rows9 + "compose 256 65 x\n", "line 12: compose needs a code 0..255"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseFontSource(c.text, &font, &error)) << c.message;
    EXPECT_EQ(error.substr(0, c.message.size()), c.message);
  }
}

TEST(FontSource, ComposeLaysAMarkPieceOverALetterOrAPiece) {
  const auto rows = [](const std::vector<std::string>& picture) {  // rows of 15 ASCII cells
    std::string text;
    for (int r = 0; r < kRows; ++r) {
      std::string row = r < static_cast<int>(picture.size()) ? picture[r] : "";
      text += "|" + row + std::string(15 - row.size(), ' ') + "|\n";
    }
    return text;
  };
  // The accent in half blocks, U+2584 and U+2580, and 9 cells of blanks.
  const std::string accent_row = "|    \xE2\x96\x84\xE2\x96\x80         |\n";
  const std::string source =
      "glyphfont source 1\nmap # 219\n"
      "char 101 e\n" +
      rows({"", "", "  ###", "  #", "  ###"}) + "piece acute the accent\n" + accent_row +
      rows({}).substr(18) + "piece short-e\n" + rows({"", "  ###", "  ##"}) +
      "# accented\n"
      "compose 130 101 acute \xC3\xA9\n"
      "compose 144 short-e acute\n";
  GlyphFont font;
  std::string error;
  ASSERT_TRUE(ParseFontSource(source, &font, &error)) << error;
  ASSERT_EQ(font.glyphs.size(), 3u);  // the pieces are no characters
  const std::string accent = "    \xDC\xDF         ";
  EXPECT_EQ(font.glyphs.at(130).rows[0], accent);
  for (int r = 1; r < kRows; ++r)
    EXPECT_EQ(font.glyphs.at(130).rows[r], font.glyphs.at(101).rows[r]);
  EXPECT_EQ(font.glyphs.at(144).rows[0], accent);
  EXPECT_EQ(font.glyphs.at(144).rows[1], "  \xDB\xDB\xDB          ");

  // A mark that falls on the ink of its base is a mistake in the drawing.
  EXPECT_FALSE(ParseFontSource(
      source + "piece bar\n" + rows({"", "", "  #"}) + "compose 65 101 bar\n", &font, &error));
  EXPECT_EQ(error, "line 46: compose: bar meets 101 at row 3 cell 3");
}

}  // namespace
}  // namespace glyphfont

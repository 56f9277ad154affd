// Reading FIGlet and TOIlet fonts: end marks, hardblanks, code tags, placement in the 9 x 15
// grid, damaged fonts; and writing a set as a FIGlet font that reads back the same.
#include "tools/glyphfont/figlet.h"

#include <gtest/gtest.h>

#include "tests/tools/glyphfont/test_support.h"
#include "tools/glyphfont/codepage.h"

namespace glyphfont {
namespace {

using glyphfont_test::MakeFont;
using glyphfont_test::PictureOf;

const FigletChar& CharOf(const FigletFont& font, long code) {
  for (const FigletChar& ch : font.chars) {
    if (ch.code == code) return ch;
  }
  static const FigletChar none;
  ADD_FAILURE() << "no character " << code;
  return none;
}

GlyphFont Import(const std::string& text, ImportReport* report = nullptr) {
  GlyphFont glyphs;
  ImportReport ignored;
  std::string error;
  EXPECT_TRUE(ImportFiglet(text, &glyphs, report ? report : &ignored, &error)) << error;
  return glyphs;
}

// The seven German characters after 32..126, `height` lines each, drawn as a letter.
std::string German(int height) {
  std::string text;
  for (char letter : std::string("AOUaouB")) {
    for (int r = 0; r < height; ++r)
      text += std::string(1, letter) + (r + 1 < height ? "@\n" : "@@\n");
  }
  return text;
}
const std::string kGerman = German(1);

TEST(FigletRead, EndMarksAreTheRunOfTheLastCharacterAfterTrailingWhiteSpace) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::u32string> want;
  } cases[] = {
      {{"ab@", "cd@@"}, {U"ab", U"cd"}},
      {{"ab#", "cd##"}, {U"ab", U"cd"}},       // any end character
      {{"ab@  ", "cd@@ \r"}, {U"ab", U"cd"}},  // white space after the mark, a CR line end
      {{"a  @", "  @@"}, {U"a  ", U"  "}},     // blanks before the mark are the picture's
      {{"ab@@@", "c@d@@@"}, {U"ab", U"c@d"}},  // a longer run goes whole, as figlet does
      {{"x|", "y|@"}, {U"x", U"y|"}},          // each line has its own end character
  };
  for (const Case& c : cases) {
    FigletFont font;
    std::string error;
    ASSERT_TRUE(ParseFiglet(MakeFont("flf2a$ 2 2 8 -1 0", 2, {{'A', c.lines}}), &font, &error))
        << error;
    EXPECT_EQ(CharOf(font, 'A').lines, c.want) << c.lines[0];
  }
}

TEST(FigletRead, HardblanksAreBlankCellsAndCharactersAreCentred) {
  const GlyphFont glyphs =
      Import(MakeFont("flf2a$ 1 1 8 -1 0", 1, {{'A', {"$A$@@"}}, {'B', {"B$$$$$$$$$$$$$$$$B@@"}}}));
  EXPECT_EQ(glyphs.glyphs.at('A').rows[6], "       A       ");
  // 18 wide: cut to its middle 15, one column lost on the left.
  EXPECT_EQ(glyphs.glyphs.at('B').rows[6], "               ");

  // A TOIlet font's hardblank may be any character, and its cells are UTF-8.
  const GlyphFont toilet = Import(MakeFont("tlf2a\u00A4 1 1 8 -1 0", 1, {{'A', {"█\u00A4█@@"}}}));
  EXPECT_EQ(toilet.glyphs.at('A').rows[6], "      \xDB \xDB      ");
}

TEST(FigletRead, TheBaselineFallsOnRowSevenAsFarAsTheRowsFit) {
  struct Case {
    int height, baseline, top;  // top: the 0-based row the font's first line lands on
  } cases[] = {{1, 1, 6}, {3, 2, 5}, {6, 5, 2}, {8, 7, 0}, {9, 7, 0},
               {9, 9, 0}, {2, 3, 4}, {4, 1, 5}, {5, 0, 4}};
  for (const Case& c : cases) {
    std::vector<std::string> lines(c.height, "@");
    lines[0] = "T@";
    lines.back() = c.height == 1 ? "T@@" : "@@";
    const std::string header =
        "flf2a$ " + std::to_string(c.height) + " " + std::to_string(c.baseline) + " 4 -1 0";
    const GlyphFont glyphs = Import(MakeFont(header, c.height, {{'T', lines}}));
    Picture want = BlankPicture();
    want.rows[c.top][7] = 'T';
    EXPECT_EQ(glyphs.glyphs.at('T').rows, want.rows) << c.height << " " << c.baseline;
  }
}

TEST(FigletRead, CodeTagsInDecimalHexAndOctalNegativeOnesSkipped) {
  const std::string tail = kGerman +
                           "162  CENT SIGN\nc@@\n"
                           "\n"
                           "0xE9  e acute\ne@@\n"
                           "0X00C7\nC@@\n"
                           "0361  n tilde, octal\nn@@\n"
                           "-2  not a character\nskipped@@\n"
                           "163  POUND SIGN, after the skipped one\nL@@\n"
                           "19968  a CJK character: not in the code page\nk@@\n";
  FigletFont font;
  std::string error;
  ASSERT_TRUE(ParseFiglet(MakeFont("flf2a$ 1 1 8 -1 0", 1, {}, tail), &font, &error)) << error;
  EXPECT_EQ(font.negative_tags, 1);

  ImportReport report;
  const GlyphFont glyphs = Import(MakeFont("flf2a$ 1 1 8 -1 0", 1, {}, tail), &report);
  const std::pair<int, char> want[] = {{155, 'c'}, {130, 'e'}, {128, 'C'}, {164, 'n'},
                                       {156, 'L'}, {142, 'A'}, {153, 'O'}, {154, 'U'},
                                       {132, 'a'}, {148, 'o'}, {129, 'u'}, {225, 'B'}};
  for (auto [byte, cell] : want) {
    ASSERT_TRUE(glyphs.glyphs.count(byte)) << byte;
    EXPECT_EQ(glyphs.glyphs.at(byte).rows[6][7], cell) << byte;
  }
  EXPECT_EQ(report.negative_tags, 1);
  EXPECT_EQ(report.not_in_code_page, 1);
  EXPECT_EQ(glyphs.glyphs.size(), 95u + 7 + 5);
}

TEST(FigletRead, TheBlankAlwaysExistsAndEmptyCharactersAreLeftOut) {
  ImportReport report;
  const GlyphFont glyphs =
      Import(MakeFont("flf2a$ 2 2 8 -1 0", 2, {{' ', {"@", "@@"}}, {'x', {"@", "@@"}}}), &report);
  ASSERT_TRUE(glyphs.glyphs.count(' '));
  EXPECT_TRUE(IsBlank(glyphs.glyphs.at(' ')));
  EXPECT_FALSE(glyphs.glyphs.count('x'));
  EXPECT_EQ(report.empty, 1);
}

TEST(FigletRead, CellsAreMappedToTheCodePage) {
  ImportReport report;
  const GlyphFont toilet = Import(MakeFont("tlf2a$ 1 1 8 -1 0", 1, {{'A', {"█━一ａ@@"}}}), &report);
  EXPECT_EQ(toilet.glyphs.at('A').rows[6], "     \xDB\xC4?a      ");
  EXPECT_EQ(report.approximated, 2);
  EXPECT_EQ(report.unknown_cells, 1);

  // A .flf that is not UTF-8 is Latin-1: byte E9 is e acute, code page 437's 130.
  const GlyphFont latin = Import(MakeFont("flf2a$ 1 1 8 -1 0", 1, {{'A', {"\xE9@@"}}}));
  EXPECT_EQ(latin.glyphs.at('A').rows[6], "       \x82       ");
}

TEST(FigletRead, DamagedAndTooTallFontsAreErrors) {
  const std::string good = MakeFont("flf2a$ 2 2 8 -1 1", 2, {}, "", {"a comment"});
  const std::string ends_early = good.substr(0, good.find("\nP@\n"));
  struct Case {
    std::string text;
    std::string message;  // a part of the error
  } cases[] = {
      {"hello\n", "flf2a or tlf2a"},
      {"flf2b$ 2 2 8 -1 0\n", "flf2a or tlf2a"},
      {"flf2a\n", "hardblank"},
      {"flf2a$ 2 2 8\n", "comment lines"},
      {"flf2a$ 0 2 8 -1 0\n", "height 0"},
      {"flf2a$ 2 2 8 -1 5\nonly one comment\n", "comment lines"},
      {ends_early, "ends at character 80"},
      {good + "A@\n", "ends inside character 196"},
      {good + German(2) + "\nnot a tag\nx@\nx@@\n", "code tag"},
      {good + German(2) + "0x41\nA@\n", "inside character 65"},
      {MakeFont("tlf2a$ 1 1 8 -1 0", 1, {{'A', {"\xE9@@"}}}), "not UTF-8"},
      {MakeFont("flf2a$ 10 8 8 -1 0", 10, {}), "10 rows high"},
  };
  for (const Case& c : cases) {
    GlyphFont glyphs;
    ImportReport report;
    std::string error;
    EXPECT_FALSE(ImportFiglet(c.text, &glyphs, &report, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(FigletWrite, ExportThenImportGivesTheSameGlyphs) {
  GlyphFont font;
  font.glyphs[' '] = BlankPicture();
  // Rows that end in '@' and hold '$': the end mark and the hardblank must be other characters.
  font.glyphs['A'] = PictureOf(
      {"  @@@@@@@@@@@@@", " $$          $$", "", "\xDB\xDB\xDB", "", "", "@             @"});
  font.glyphs['g'] = PictureOf({"", "", "  gg", "", "", "", "", "       g", "   ggg   "});
  font.glyphs[142] = PictureOf({"\x8E"});        // A umlaut: a German character
  font.glyphs[130] = PictureOf({"\x82", "#"});   // e acute: code-tagged
  font.glyphs[1] = PictureOf({"\x01\x02\x03"});  // the PC's pictures below 32
  font.glyphs[127] = PictureOf({"\x7F"});
  font.glyphs[255] = PictureOf({"\xFF\xFF"});
  font.glyphs[219] = PictureOf({"\xB0\xB1\xB2\xDB"});
  int left_out = -1;
  const std::string flf = WriteFiglet(font, "MINE     ", &left_out);
  EXPECT_EQ(left_out, 0);
  EXPECT_EQ(flf.substr(0, 6), "flf2a!");  // '$' is drawn with, so it cannot be the hardblank
  GlyphFont back;
  ImportReport report;
  std::string error;
  ASSERT_TRUE(ImportFiglet(flf, &back, &report, &error)) << error;
  EXPECT_EQ(report.approximated + report.unknown_cells, 0);
  ASSERT_EQ(back.glyphs.size(), font.glyphs.size());
  for (const auto& [character, picture] : font.glyphs) {
    ASSERT_TRUE(back.glyphs.count(character)) << int(character);
    EXPECT_EQ(back.glyphs.at(character).rows, picture.rows) << int(character);
  }
}

}  // namespace
}  // namespace glyphfont

// Console fonts: PSF 1 and PSF 2 fixtures made here, gzipped and not, with and without their
// Unicode tables; how dots are widened and rows placed; damaged fonts; the command's report.
#include "tools/glyphfont/psf.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/tools/glyphfont/test_support.h"
#include "tools/glyphfont/cli.h"
#include "tools/glyphfont/glyph_files.h"

namespace glyphfont {
namespace {

using glyphfont_test::Gzip;
using glyphfont_test::kPsfEnd;
using glyphfont_test::kPsfSequences;
using glyphfont_test::MakePsf1;
using glyphfont_test::MakePsf2;
using glyphfont_test::ScratchDir;
using glyphfont_test::WriteBytes;

constexpr char kInk = '\xDB';

std::string Ink(int n) {
  return std::string(n, kInk);
}
std::string Blank(int n) {
  return std::string(n, ' ');
}

TEST(ConsoleFont, EachCharacterTakesTheGlyphOfItsUnicodeCharacter) {
  // Glyph 1 draws é (and, later in the table, glyph 5 too: the first one counts); glyph 2 draws
  // A and Greek Alpha; glyph 3 draws à only as a sequence, which is not used.
  const std::map<int, std::vector<uint8_t>> bitmaps = {
      {1, {0x81, 0x7E, 0, 0, 0, 0, 0, 0x18}},
      {2, {0x10, 0x28, 0x44, 0x7C, 0x44, 0x44, 0x44, 0}},
      {5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  const std::map<int, std::vector<uint16_t>> table = {
      {1, {0x00E9}}, {2, {0x0041, 0x0391}}, {3, {kPsfSequences, 0x00E0}}, {5, {0x00E9}}};
  const std::string font = MakePsf1(8, bitmaps, &table);
  for (const std::string& bytes : {font, Gzip(font)}) {
    GlyphFont glyphs;
    ConsoleFontReport report;
    std::string error;
    ASSERT_TRUE(LooksLikeConsoleFont(bytes));
    ASSERT_TRUE(ImportConsoleFont(bytes, &glyphs, &report, &error)) << error;
    EXPECT_EQ(report.width, 8);
    EXPECT_EQ(report.height, 8);
    EXPECT_EQ(report.columns_per_dot, 2);
    EXPECT_TRUE(report.unicode_table);
    EXPECT_EQ(report.not_in_font, 253);   // all but é and A
    ASSERT_EQ(glyphs.glyphs.size(), 3u);  // é, A and the blank
    EXPECT_TRUE(IsBlank(glyphs.glyphs.at(' ')));
    // Two columns a dot, the eighth cut to one; the font's 8 rows on rows 1..8.
    const Picture& e_acute = glyphs.glyphs.at(130);
    EXPECT_EQ(e_acute.rows[0], Ink(2) + Blank(12) + Ink(1));
    EXPECT_EQ(e_acute.rows[1], Blank(2) + Ink(12) + Blank(1));
    EXPECT_EQ(e_acute.rows[7], Blank(6) + Ink(4) + Blank(5));
    EXPECT_EQ(e_acute.rows[8], Blank(15));
    EXPECT_EQ(glyphs.glyphs.at('A').rows[3], Blank(2) + Ink(10) + Blank(3));
  }
}

TEST(ConsoleFont, DotsAreWidenedToTheColumnsAndTheLastRowFallsOnRowEight) {
  // One glyph for A: its top row all dots, its last row the leftmost dot alone.
  const struct {
    int width, height;
    int top;                  // the row (0-based) the font's first row falls on
    int first_ink, full_ink;  // where the full top row starts and how many cells it inks
    std::string last_row;     // the leftmost dot alone
  } cases[] = {
      {5, 8, 0, 0, 15, Ink(3) + Blank(12)},              // 3 columns a dot
      {6, 6, 2, 1, 12, Blank(1) + Ink(2) + Blank(12)},   // 2 columns a dot, centred
      {8, 9, 0, 0, 15, Ink(2) + Blank(13)},              // the eighth dot one column
      {12, 7, 1, 1, 12, Blank(1) + Ink(1) + Blank(13)},  // 1 column a dot, centred
      {20, 8, 0, 0, 15, Blank(15)},                      // cut: 2 columns left, 3 right
      {1, 3, 5, 0, 15, Ink(15)},                         // 16 columns, the last cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::vector<uint32_t> rows(c.height, 0);
    rows.front() = (1u << c.width) - 1;
    rows.back() |= 1u << (c.width - 1);
    const std::string font = MakePsf2(c.width, c.height, {{}, rows}, {" ", "A"});
    GlyphFont glyphs;
    ConsoleFontReport report;
    std::string error;
    ASSERT_TRUE(ImportConsoleFont(font, &glyphs, &report, &error)) << error;
    const Picture& a = glyphs.glyphs.at('A');
    for (int r = 0; r < c.top; ++r) EXPECT_EQ(a.rows[r], Blank(15)) << r;
    EXPECT_EQ(a.rows[c.top],
              Blank(c.first_ink) + Ink(c.full_ink) + Blank(15 - c.first_ink - c.full_ink));
    EXPECT_EQ(a.rows[c.top + c.height - 1], c.last_row);
    for (int r = c.top + c.height; r < kRows; ++r) EXPECT_EQ(a.rows[r], Blank(15)) << r;
    EXPECT_TRUE(IsBlank(glyphs.glyphs.at(' ')));
  }
}

TEST(ConsoleFont, WithoutATableGlyphNDrawsByteN) {
  const std::string font = MakePsf1(8, {{130, {0xFF}}, {'A', {0, 0x3C}}}, nullptr);
  GlyphFont glyphs;
  ConsoleFontReport report;
  std::string error;
  ASSERT_TRUE(ImportConsoleFont(font, &glyphs, &report, &error)) << error;
  EXPECT_FALSE(report.unicode_table);
  EXPECT_EQ(report.not_in_font, 0);
  EXPECT_EQ(glyphs.glyphs.size(), 255u);  // 1..255, blank ones too
  EXPECT_EQ(glyphs.glyphs.at(130).rows[0], Ink(15));
  EXPECT_EQ(glyphs.glyphs.at('A').rows[1], Blank(4) + Ink(8) + Blank(3));
  EXPECT_FALSE(glyphs.glyphs.count(0));
}

TEST(ConsoleFont, TallDamagedAndForeignFontsAreErrors) {
  const std::map<int, std::vector<uint16_t>> table = {{65, {0x41}}};
  const std::string psf1 = MakePsf1(8, {}, &table);
  const std::string psf2 = MakePsf2(8, 8, {{}}, {"A"});
  std::string wrong_size = psf2;
  wrong_size[20] = 9;  // 9 bytes a glyph for 8 x 8 dots
  std::string gzip_cut = Gzip(psf1);
  gzip_cut.resize(gzip_cut.size() - 4);  // without the length of the trailer
  std::string gzip_bomb = Gzip(std::string((32u << 20) + 1, '\0'));
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {MakePsf1(10, {}, &table), "the font is 10 rows high; a glyph has only 9 rows"},
      {MakePsf2(8, 16, {{}}, {"A"}), "the font is 16 rows high; a glyph has only 9 rows"},
      {psf1.substr(0, 100), "damaged console font: the file ends inside its 256 glyphs"},
      {psf1.substr(0, 4 + 256 * 8 + 2 * 66 + 1),
       "damaged console font: its Unicode table ends at glyph 65 of 256"},
      {psf2.substr(0, 20), "damaged console font: the PSF 2 header is cut short"},
      {wrong_size, "damaged console font: 9 bytes a glyph for 8 x 8 dots"},
      {psf2.substr(0, psf2.size() - 1), "damaged console font: its Unicode table ends at glyph 0"},
      {MakePsf2(8, 8, {{}}, {"\xC3"}), "the Unicode table entry of glyph 0 is not UTF-8"},
      {gzip_cut, "damaged gzip stream"},
      {gzip_bomb, "unpacks to more than 32 MiB"},
      {Gzip("flf2a$ 1 1 8 -1 0\n"), "not a console font"},
  };
  for (const auto& c : cases) {
    GlyphFont glyphs;
    ConsoleFontReport report;
    std::string error;
    EXPECT_FALSE(ImportConsoleFont(c.bytes, &glyphs, &report, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  EXPECT_FALSE(LooksLikeConsoleFont("flf2a$ 1 1 8 -1 0\n"));
}

TEST(ConsoleFont, TheImportCommandReportsTheFontAndWritesCleanFiles) {
  ScratchDir dir;
  const std::map<int, std::vector<uint16_t>> table = {{32, {0x20}}, {65, {0x41}}, {130, {0xE9}}};
  WriteBytes(dir / "font.psf.gz", Gzip(MakePsf1(8, {{65, {0x18, 0x24}}}, &table)));
  std::ostringstream out, err;
  ASSERT_EQ(
      RunGlyphfont({"import", dir / "font.psf.gz", dir.path, "CON"}, console::DateTime{}, out, err),
      kExitOk)
      << err.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "wrote 3 glyphs of set \"CON      \" to " + dir.path +
                           " (new glyph files)\n"
                           "  console font of 8 x 8 dots, each dot 2 columns wide\n"
                           "  252 characters of code page 437 not in the font\n");
  GlyphFont back;
  std::string error;
  ASSERT_TRUE(ReadCharacterSet(dir.path, "CON      ", &back, &error)) << error;
  EXPECT_EQ(back.glyphs.at('A').rows[0], Blank(6) + Ink(4) + Blank(5));
}

}  // namespace
}  // namespace glyphfont

// Debian's FIGlet and TOIlet fonts (the figlet and toilet-fonts packages, which the set-up
// script installs; none of them is kept here), its console fonts (console-setup-linux and
// console-data) and the figlet and toilet programs: every font of 9 rows or fewer imports, our
// reading of a font matches figlet's rendering of it, and both programs render an exported set
// as our glyphs, UTF-8 text too. Skipped where the packages are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/tools/glyphfont/test_support.h"
#include "tools/glyphfont/codepage.h"
#include "tools/glyphfont/figlet.h"
#include "tools/glyphfont/font_source.h"
#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/psf.h"
#include "tools/glyphfont/zip_reader.h"
#include "tools/keycheck/check.h"

namespace glyphfont {
namespace {

using glyphfont_test::Installed;
using glyphfont_test::ReadBytes;
using glyphfont_test::ScratchDir;

constexpr char kFontDir[] = "/usr/share/figlet";

std::vector<std::string> SystemFonts() {
  std::vector<std::string> fonts;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kFontDir, error)) {
    const std::string ext = entry.path().extension();
    if (ext == ".flf" || ext == ".tlf") fonts.push_back(entry.path());
  }
  std::sort(fonts.begin(), fonts.end());
  return fonts;
}

bool Parse(const std::string& path, FigletFont* font, std::string* error) {
  std::string bytes = ReadBytes(path);
  if (LooksZipped(bytes)) {
    std::string unzipped;
    if (!UnzipFirstEntry(bytes, &unzipped, error)) return false;
    bytes = unzipped;
  }
  return ParseFiglet(bytes, font, error);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compiles the glyphs imported from `path` into the glyph files of `dir` as set `set`.
void AddSet(const ScratchDir& dir, const std::string& set, const GlyphFont& glyphs,
            const std::string& path) {
  std::string set_name, error;
  ASSERT_TRUE(SetNameOf(set, &set_name, &error));
  CompileReport compiled;
  ASSERT_TRUE(CompileGlyphs(dir.path, set_name, glyphs, console::DateTime{}, &compiled, &error))
      << path << ": " << error;
}

TEST(SystemFonts, EveryFontOfNineRowsOrFewerImports) {
  const std::vector<std::string> fonts = SystemFonts();
  if (fonts.empty()) GTEST_SKIP() << "no fonts in " << kFontDir << " (run scripts/setup)";
  ScratchDir dir;
  int imported = 0;
  for (const std::string& path : fonts) {
    FigletFont font;
    std::string error;
    ASSERT_TRUE(Parse(path, &font, &error)) << path << ": " << error;
    GlyphFont glyphs;
    ImportReport report;
    const bool ok = ImportFiglet(ReadBytes(path), &glyphs, &report, &error);
    if (font.header.height > kRows) {
      EXPECT_FALSE(ok) << path;
      EXPECT_NE(error.find("rows high"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(ok) << path << ": " << error;
    EXPECT_TRUE(glyphs.glyphs.count(' ')) << path;
    EXPECT_GE(glyphs.glyphs.size(), 20u) << path;  // mnemonic and term draw little, but some
    AddSet(dir, "F" + std::to_string(++imported), glyphs, path);
  }
  EXPECT_GE(imported, 10);
  EXPECT_EQ(keycheck::CheckProgramFiles(dir.path, keycheck::Program::kKestova),
            std::vector<std::string>{});
}

TEST(SystemFonts, EveryConsoleFontOfNineRowsOrFewerImports) {
  std::vector<std::string> fonts;
  std::error_code error_code;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/share/consolefonts", error_code)) {
    const std::string name = entry.path().filename();
    if (name.find(".psf") != std::string::npos) fonts.push_back(entry.path());
  }
  std::sort(fonts.begin(), fonts.end());
  if (fonts.empty()) GTEST_SKIP() << "no console fonts in /usr/share/consolefonts";
  ScratchDir dir;
  int imported = 0;
  size_t largest = 0;  // glyphs of the fullest import
  for (const std::string& path : fonts) {
    GlyphFont glyphs;
    ConsoleFontReport report;
    std::string error;
    const bool ok = ImportConsoleFont(ReadBytes(path), &glyphs, &report, &error);
    if (report.height > kRows) {
      EXPECT_FALSE(ok) << path;
      EXPECT_NE(error.find("rows high"), std::string::npos) << path << ": " << error;
      continue;
    }
    ASSERT_TRUE(ok) << path << ": " << error;
    // Dots of the solid block only, nothing below the font's last row; where a font draws a
    // letter (a braille font draws none), the letter is not blank.
    for (const auto& [character, picture] : glyphs.glyphs) {
      for (int r = 0; r < kRows; ++r) {
        const std::string& row = picture.rows[r];
        EXPECT_EQ(row.find_first_not_of(" \xDB"), std::string::npos) << path << " " << +character;
        if (r == kRows - 1 && report.height < kRows) {
          EXPECT_EQ(row, std::string(15, ' ')) << path;
        }
      }
    }
    for (char c : std::string("AZaz09")) {
      if (glyphs.glyphs.count(c)) {
        EXPECT_FALSE(IsBlank(glyphs.glyphs.at(c))) << path << " " << c;
      }
    }
    largest = std::max(largest, glyphs.glyphs.size());
    AddSet(dir, "C" + std::to_string(++imported), glyphs, path);
  }
  if (imported == 0) GTEST_SKIP() << "no console font of 9 rows or fewer";
  EXPECT_GE(largest, 240u);  // a full font reaches nearly every character of the code page
  EXPECT_EQ(keycheck::CheckProgramFiles(dir.path, keycheck::Program::kKestova),
            std::vector<std::string>{});
}

TEST(SystemFonts, OurReadingOfEachCharacterIsWhatFigletDraws) {
  const std::vector<std::string> fonts = SystemFonts();
  if (fonts.empty() || !Installed("figlet")) GTEST_SKIP() << "figlet or its fonts missing";
  ScratchDir dir;
  for (const std::string& path : fonts) {
    FigletFont font;
    std::string error;
    ASSERT_TRUE(Parse(path, &font, &error)) << path << ": " << error;
    if (font.header.height > kRows) continue;
    // One input line per character: figlet draws each line as a block of `height` rows.
    std::string input;
    for (int c = 33; c < 127; ++c) input += std::string(1, static_cast<char>(c)) + "\n";
    glyphfont_test::WriteBytes(dir / "input", input);
    std::string out;
    ASSERT_EQ(
        glyphfont_test::Run("figlet -W -L -w 100000 -f '" + path + "' < " + dir / "input", &out),
        0);
    const std::vector<std::string> rows = Lines(out);
    ASSERT_EQ(rows.size(), 94u * font.header.height) << path;
    for (int c = 33; c < 127; ++c) {
      const FigletChar& ch = font.chars[c - 32];
      for (int r = 0; r < font.header.height; ++r) {
        std::string want;
        for (char32_t cell : ch.lines[r])
          AppendUtf8(want, cell == font.header.hardblank ? U' ' : cell);
        EXPECT_EQ(rows[(c - 33) * font.header.height + r], want)
            << path << " character " << c << " row " << r;
      }
    }
  }
}

// The rows a zoom of `text` would show, without the zoom's spacing: the glyphs side by side.
std::vector<std::string> SideBySide(const GlyphFont& font, const std::string& text) {
  std::vector<std::string> rows(kRows);
  for (char c : text) {
    for (int r = 0; r < kRows; ++r) {
      for (char cell : font.glyphs.at(static_cast<uint8_t>(c)).rows[r]) {
        AppendUtf8(rows[r], UnicodeOfCp437(static_cast<uint8_t>(cell)));
      }
    }
  }
  return rows;
}

TEST(SystemFonts, FigletAndToiletRenderAnExportedSetAsOurGlyphs) {
  if (!Installed("figlet")) GTEST_SKIP() << "figlet missing (run scripts/setup)";
  ScratchDir dir;
  GlyphFont font;
  std::string error;
  ASSERT_TRUE(ParseFontSource(ReadBytes(GLYPHFONT_FONTS_DIR "/block.font"), &font, &error));
  int left_out = 0;
  glyphfont_test::WriteBytes(dir / "exported.flf", WriteFiglet(font, "BLOCK    ", &left_out));
  const std::string ascii = "Hello, World!";
  // UTF-8 text, and the code page 437 characters it stands for: the characters above 127 are
  // found under their Unicode code tags.
  // "Ça coûte 5 £, naïve Straße ½ é ╔═╗ α≤"
  const std::string utf8 =
      "\xC3\x87"
      "a co\xC3\xBB"
      "te 5 \xC2\xA3, na\xC3\xAF"
      "ve Stra\xC3\x9F"
      "e \xC2\xBD \xC3\xA9 "
      "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xCE\xB1\xE2\x89\xA4";
  std::u32string decoded;
  ASSERT_TRUE(DecodeUtf8(utf8, &decoded));
  std::string cp437;
  for (char32_t c : decoded) cp437.push_back(static_cast<char>(Cp437OfUnicode(c)));
  ASSERT_EQ(cp437,
            "\x80"
            "a co\x96"
            "te 5 \x9C, na\x8B"
            "ve Stra\xE1"
            "e \xAB \x82 \xC9\xCD\xBB \xE0\xF3");
  // figlet takes a font by its path (and its utf8 control file from its own folder); toilet a
  // font only by a folder and a name, and reads UTF-8 always.
  const std::string figlet = "figlet -w 10000 -f " + dir / "exported.flf";
  const std::string toilet = "toilet -w 10000 -d " + dir.path + " -f exported";
  const struct {
    std::string command, text, drawn;
  } runs[] = {
      {figlet, ascii, ascii},
      {toilet, ascii, ascii},
      {figlet + " -C utf8", utf8, cp437},
      {toilet, utf8, cp437},
  };
  for (const auto& run : runs) {
    if (!Installed(run.command.substr(0, 6))) continue;
    std::string out;
    ASSERT_EQ(glyphfont_test::Run(run.command + " '" + run.text + "'", &out), 0) << run.command;
    EXPECT_EQ(Lines(out), SideBySide(font, run.drawn)) << run.command << ":\n" << out;
  }
}

}  // namespace
}  // namespace glyphfont

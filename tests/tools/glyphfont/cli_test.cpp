// The glyphfont command in-process: help and usage, export then import, errors that write
// nothing, and `missing` over a folder of phrases.
#include "tools/glyphfont/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/tools/glyphfont/test_support.h"
#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/phrase_files.h"

namespace glyphfont {
namespace {

using glyphfont_test::MakeFont;
using glyphfont_test::PictureOf;
using glyphfont_test::ScratchDir;
using glyphfont_test::WriteBytes;

const console::DateTime kWhen{2024, 3, 7, 14, 5, 9, 30};

struct Result {
  int code;
  std::string out, err;
};

Result Glyphfont(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = RunGlyphfont(args, kWhen, out, err);
  return {code, out.str(), err.str()};
}

size_t FilesIn(const ScratchDir& dir) {
  const std::filesystem::directory_iterator entries(dir.path);
  return static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

TEST(GlyphfontCommand, HelpAndUsage) {
  const Result help = Glyphfont({"--help"});
  EXPECT_EQ(help.code, kExitOk);
  for (const char* synopsis :
       {"compile FONT DIR SET", "import FONT DIR SET", "export DIR SET OUT.flf", "missing DIR"}) {
    EXPECT_NE(help.out.find(synopsis), std::string::npos) << synopsis;
    const std::string name = std::string(synopsis).substr(0, std::string(synopsis).find(' '));
    const Result sub = Glyphfont({name, "--help"});
    EXPECT_EQ(sub.code, kExitOk);
    EXPECT_EQ(sub.out.find(std::string("usage: glyphfont ") + synopsis), 0u) << sub.out;
  }
  EXPECT_EQ(Glyphfont({}).code, kExitError);
  EXPECT_EQ(Glyphfont({"frobnicate"}).code, kExitError);
  const Result short_of_operands = Glyphfont({"compile", "font"});
  EXPECT_EQ(short_of_operands.code, kExitError);
  EXPECT_NE(short_of_operands.err.find("usage: glyphfont compile FONT DIR SET"), std::string::npos);

  std::string out;
  EXPECT_EQ(glyphfont_test::Run(std::string(GLYPHFONT_PATH) + " missing --help", &out), 0);
  EXPECT_EQ(out.find("usage: glyphfont missing DIR"), 0u);
}

TEST(GlyphfontCommand, ExportThenImportGivesTheSameGlyphs) {
  ScratchDir dir;
  ASSERT_EQ(Glyphfont({"compile", GLYPHFONT_FONTS_DIR "/block.font", dir.path, "BLOCK"}).code,
            kExitOk);
  const Result exported = Glyphfont({"export", dir.path, "BLOCK", dir / "block.flf"});
  ASSERT_EQ(exported.code, kExitOk) << exported.err;
  const Result imported = Glyphfont({"import", dir / "block.flf", dir.path, "COPY"});
  ASSERT_EQ(imported.code, kExitOk) << imported.err;
  // Every character of the code page but 0 is drawn, and comes back.
  EXPECT_EQ(imported.out, "wrote 255 glyphs of set \"COPY     \" to " + dir.path + "\n");

  GlyphFont original, copy;
  std::string error;
  ASSERT_TRUE(ReadCharacterSet(dir.path, "BLOCK    ", &original, &error)) << error;
  ASSERT_TRUE(ReadCharacterSet(dir.path, "COPY     ", &copy, &error)) << error;
  ASSERT_EQ(copy.glyphs.size(), original.glyphs.size());
  for (const auto& [character, picture] : original.glyphs) {
    EXPECT_EQ(copy.glyphs.at(character).rows, picture.rows) << int(character);
  }
}

TEST(GlyphfontCommand, ErrorsWriteNothing) {
  ScratchDir dir;
  WriteBytes(dir / "tall.flf", MakeFont("flf2a$ 10 8 8 -1 0", 10, {}));
  WriteBytes(dir / "bad.flf", "flf2 broken\n");
  WriteBytes(
      dir / "zipped.flf",
      glyphfont_test::MakeZip("x.flf", MakeFont("flf2a$ 1 1 8 -1 0", 1, {}), true).substr(0, 60));
  const size_t before = FilesIn(dir);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"import", dir / "tall.flf", dir.path, "T"}, "10 rows high"},
      {{"import", dir / "bad.flf", dir.path, "T"}, "flf2a or tlf2a"},
      {{"import", dir / "zipped.flf", dir.path, "T"}, "zip archive"},
      {{"import", dir / "absent.flf", dir.path, "T"}, "cannot read"},
      {{"compile", GLYPHFONT_FONTS_DIR "/block.font", dir.path, "TENLETTERS"}, "longer than 9"},
      {{"export", dir.path, "BLOCK", dir / "out.flf"}, "no glyph files"},
      {{"missing", dir.path}, "no phrase files"},
  };
  for (const auto& c : cases) {
    const Result result = Glyphfont(c.args);
    EXPECT_EQ(result.code, kExitError) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_EQ(FilesIn(dir), before);
}

PhraseEntry Phrase(const std::string& number, const std::string& text, const std::string& set) {
  return {number, text, set, "", "", ""};
}

TEST(GlyphfontCommand, MissingListsWhatStopsEachZoom) {
  ScratchDir dir;
  GlyphFont font;
  for (char c : std::string(" HI")) font.glyphs[c] = PictureOf({std::string(1, c)});
  CompileReport report;
  std::string error;
  ASSERT_TRUE(CompileGlyphs(dir.path, "S        ", font, kWhen, &report, &error)) << error;
  font.glyphs.erase(' ');
  ASSERT_TRUE(CompileGlyphs(dir.path, "NOBLANK  ", font, kWhen, &report, &error)) << error;
  // Lines end at CR LF, at LF alone or at CR; Ctrl-Z ends the file.
  WriteBytes(dir / "lines.txt", "HI\r\nZ\r\nH\nI\x1AQQQ");
  ASSERT_TRUE(AddPhrases(
      dir.path,
      {Phrase("1", "HI", "S"), Phrase("2", "HIX", "S"), Phrase("3", "HI", "NOBLANK"),
       Phrase("4", "/HIY", "S"), Phrase("5", "\"lines.txt", "S"), Phrase("6", "\"nofile.txt", "S"),
       Phrase("7", "\"LINES.TXT", "S"), Phrase("8", "", "S")},
      kWhen, &error))
      << error;
  const Result result = Glyphfont({"missing", dir.path});
  EXPECT_EQ(result.code, kExitProblems) << result.err;
  EXPECT_EQ(result.out,
            "phrase \"2        \" set \"S        \": no glyph for 'X'\n"
            "phrase \"3        \" set \"NOBLANK  \": no glyph for blank\n"
            "phrase \"4        \" set \"S        \": no glyph for 'Y'\n"
            "phrase \"5        \" set \"S        \": no glyph for 'Z'\n"
            "phrase \"6        \" set \"S        \": file \"nofile.txt\" cannot be read\n"
            "phrase \"7        \" set \"S        \": no glyph for 'Z'\n");

  ScratchDir clean;
  ASSERT_TRUE(
      AddPhrases(clean.path, {Phrase("1", "HI", "S"), Phrase("2", "/IH", "S")}, kWhen, &error));
  const Result none_yet = Glyphfont({"missing", clean.path});
  EXPECT_EQ(none_yet.code, kExitProblems);  // no glyph files at all: nothing can be drawn
  EXPECT_NE(none_yet.err.find("no glyph files"), std::string::npos);
  font.glyphs[' '] = PictureOf({});
  ASSERT_TRUE(CompileGlyphs(clean.path, "S        ", font, kWhen, &report, &error)) << error;
  const Result fine = Glyphfont({"missing", clean.path});
  EXPECT_EQ(fine.code, kExitOk) << fine.out << fine.err;
  EXPECT_EQ(fine.out, "");
}

}  // namespace
}  // namespace glyphfont

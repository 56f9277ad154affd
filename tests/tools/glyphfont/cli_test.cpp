// The glyphfont command in-process: help and usage, export then import, errors that write
// nothing, and `missing` over a folder of phrases.
#include "tools/glyphfont/cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "glyph/glyph_search.h"
#include "tests/tools/glyphfont/test_support.h"
#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/missing.h"
#include "tools/glyphfont/phrase_files.h"

namespace glyphfont {
namespace {

using glyphfont_test::MakeFont;
using glyphfont_test::PictureOf;
using glyphfont_test::ScratchDir;
using glyphfont_test::WriteBytes;

// Every record written in these tests gets this one moment, so a phrase stored twice in different
// folders has the same bytes, date and time included. The export test that searches for whole
// records in the copy depends on it.
const console::DateTime kWhen{2024, 3, 7, 14, 5, 9, 30};

// The two streams are kept apart because the tests check which one a text goes to: summaries such
// as "wrote 6 phrases" and error messages on `err`, listings and piped exports on `out`.
struct Result {
  int code;
  std::string out, err;
};

// Calls the command's entry function in this process, so `args` starts at the subcommand, without
// a program name.
Result Glyphfont(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = RunGlyphfont(args, kWhen, out, err);
  return {code, out.str(), err.str()};
}

// Counts the direct entries of the folder; a FIFO, a link or a subfolder counts as one, and
// nothing below a subfolder is seen. Comparing two counts shows that a command left a new entry
// behind, not that it changed the bytes of an existing one.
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
    // The subcommand is the synopsis up to its first blank: "export DIR SET OUT.flf" gives
    // "export".
    const std::string name = std::string(synopsis).substr(0, std::string(synopsis).find(' '));
    const Result sub = Glyphfont({name, "--help"});
    EXPECT_EQ(sub.code, kExitOk);
    // Position 0 means the help starts with the usage line; a text found later, or not at all,
    // fails here.
    EXPECT_EQ(sub.out.find(std::string("usage: glyphfont ") + synopsis), 0u) << sub.out;
  }
  // The help names no folder of the source tree, which an installed glyphfont has not.
  for (const Result& text :
       {help, Glyphfont({"compile", "--help"}), Glyphfont({"phrases", "--help"})}) {
    EXPECT_EQ(text.out.find("fonts/"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("demo-data"), std::string::npos) << text.out;
  }
  EXPECT_EQ(Glyphfont({"-h"}).out, help.out);
  EXPECT_EQ(Glyphfont({"-V"}).out, Glyphfont({"--version"}).out);
  // No arguments at all is an error, unlike asking for help.
  EXPECT_EQ(Glyphfont({}).code, kExitError);
  EXPECT_EQ(Glyphfont({"frobnicate"}).code, kExitError);
  const Result short_of_operands = Glyphfont({"compile", "font"});
  EXPECT_EQ(short_of_operands.code, kExitError);
  EXPECT_NE(short_of_operands.err.find("usage: glyphfont compile FONT DIR SET"), std::string::npos);

  std::string out;
  // The built program is run here, where the other checks call the function directly, so that its
  // own passing on of arguments, output and exit code is covered too.
  EXPECT_EQ(glyphfont_test::Run(std::string(GLYPHFONT_PATH) + " missing --help", &out), 0);
  EXPECT_EQ(out.find("usage: glyphfont missing DIR"), 0u);
}

TEST(GlyphfontCommand, ExportThenImportGivesTheSameGlyphs) {
  ScratchDir dir;
  // The round trip goes from font source to set BLOCK, to a .flf file, to set COPY. Both sets end
  // up in the glyph files of one folder, so the second compile must also leave the first set as it
  // was.
  ASSERT_EQ(Glyphfont({"compile", GLYPHFONT_FONTS_DIR "/block.font", dir.path, "BLOCK"}).code,
            kExitOk);
  const Result exported = Glyphfont({"export", dir.path, "BLOCK", dir / "block.flf"});
  ASSERT_EQ(exported.code, kExitOk) << exported.err;
  const Result imported = Glyphfont({"import", dir / "block.flf", dir.path, "COPY"});
  ASSERT_EQ(imported.code, kExitOk) << imported.err;
  // Every character of the code page but 0 is drawn, and comes back.
  EXPECT_EQ(imported.err, "wrote 255 glyphs of set \"COPY     \" to " + dir.path + "\n");
  EXPECT_EQ(imported.out, "");

  GlyphFont original, copy;
  std::string error;
  // The command takes a bare set name, but the reading function is given the stored form, padded
  // with blanks to 9 characters: "BLOCK" and 4 blanks, "COPY" and 5.
  ASSERT_TRUE(ReadCharacterSet(dir.path, "BLOCK    ", &original, &error)) << error;
  ASSERT_TRUE(ReadCharacterSet(dir.path, "COPY     ", &copy, &error)) << error;
  // The loop below walks the original only, so a surplus glyph in the copy would go unnoticed
  // without this comparison of sizes. A glyph missing from the copy makes `at` throw.
  ASSERT_EQ(copy.glyphs.size(), original.glyphs.size());
  for (const auto& [character, picture] : original.glyphs) {
    EXPECT_EQ(copy.glyphs.at(character).rows, picture.rows) << int(character);
  }
}

TEST(GlyphfontCommand, ErrorsWriteNothing) {
  ScratchDir dir;
  // The first number after the hard blank in a FIGlet header is the height, here 10, which is the
  // number the expected message quotes.
  WriteBytes(dir / "tall.flf", MakeFont("flf2a$ 10 8 8 -1 0", 10, {}));
  WriteBytes(dir / "bad.flf", "flf2 broken\n");
  // Only the first 60 bytes of the archive are kept. It still begins as a zip file does, but the
  // directory end record, which a zip reader looks for at the end, is gone.
  WriteBytes(
      dir / "zipped.flf",
      glyphfont_test::MakeZip("x.flf", MakeFont("flf2a$ 1 1 8 -1 0", 1, {}), true).substr(0, 60));
  // Counted once the damaged inputs are in place, so that only what the commands add can change
  // it.
  const size_t before = FilesIn(dir);
  // Each case is a command line and a piece of the error it must give. The cases share one folder
  // and run in order: the "no glyph files" cases hold only because the failed imports and compiles
  // before them created none. "TENLETTERS" is 10 characters, one over the limit, and a name of
  // blanks counts as empty.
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
      {{"compile", GLYPHFONT_FONTS_DIR "/block.font", dir.path, ""}, "name is empty"},
      {{"compile", GLYPHFONT_FONTS_DIR "/block.font", dir.path, "   "}, "name is empty"},
      {{"export", dir.path, "", dir / "out.flf"}, "name is empty"},
      {{"sets", dir.path}, "no glyph files"},
      {{"phrases", "--export", dir.path, dir / "out.txt"}, "no phrase files"},
  };
  for (const auto& c : cases) {
    const Result result = Glyphfont(c.args);
    EXPECT_EQ(result.code, kExitError) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_EQ(FilesIn(dir), before);
}

// Every input is opened by one function: a regular file, never a FIFO (which would block), a
// device (/dev/zero would be read without end) or a folder. A font is read whole, up to 32 MiB;
// a phrase source is read a phrase at a time, whatever its size, and judged by what it holds.
TEST(GlyphfontCommand, InputsThatAreNotFilesOrTooLargeAreRefused) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(dir / "folder");
  // A link must be judged by what it leads to: the case for this path expects "a device", just as
  // for /dev/zero itself.
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  for (const char* name : {"huge", "largest.font"}) WriteBytes(dir / name, "");
  // One byte over the limit: 32 * 1048576 + 1 = 33554433, the number in the expected message.
  // Resizing an empty file fills it with zero bytes, so nothing has to be written out here.
  std::filesystem::resize_file(dir / "huge", (32u << 20) + 1);
  std::filesystem::resize_file(dir / "largest.font", 32u << 20);
  const size_t before = FilesIn(dir);
  const struct {
    std::string file;
    std::string message;  // after "glyphfont: "
  } cases[] = {
      {dir / "fifo", dir / "fifo" + ": not a file (a FIFO)"},
      {dir / "folder", dir / "folder" + ": not a file (a folder)"},
      {"/dev/zero", "/dev/zero: not a file (a device)"},
      {dir / "zero", dir / "zero" + ": not a file (a device)"},
      {dir / "huge", dir / "huge" + ": 33554433 bytes, more than the 32 MiB any font takes"},
      {dir / "absent", "cannot read " + dir / "absent" + ": " + std::strerror(ENOENT)},
  };
  // Three commands times six inputs. The two font commands must give the same message for the same
  // input, which shows that they share the opening step.
  for (const char* command : {"import", "compile", "phrases"}) {
    for (const auto& c : cases) {
      std::vector<std::string> args = {command, c.file, dir.path, "T"};
      std::string message = c.message;
      // `phrases` takes a file and a folder but no set name, so the last argument is dropped. It
      // also has no size limit, so the huge file gets past the opening and fails on its first
      // line, which holds zero bytes and not the required heading.
      if (args[0] == "phrases") {
        args.pop_back();
        if (c.file == dir / "huge")
          message =
              dir / "huge" +
              ": line 1: not a phrase source (the first line must be \"glyphfont phrases 1\")";
      }
      const Result result = Glyphfont(args);
      EXPECT_EQ(result.code, kExitError) << command << " " << c.file;
      EXPECT_EQ(result.err, "glyphfont: " + message + "\n") << command;
    }
  }
  // A phrase source has no such limit: one past it (a long comment, then two phrases) loads.
  std::string source = "glyphfont phrases 1\n#" + std::string(33u << 20, '-') + "\n";
  // The fields of a line are number, speed, thru, next, set and phrase, so these two phrases have
  // speed 01, set S, and no thru or next.
  source += "1|01|||S|one\n2|01|||S|two\n";
  WriteBytes(dir / "long.txt", source);
  std::filesystem::create_directory(dir / "phrases");
  const Result long_source = Glyphfont({"phrases", dir / "long.txt", dir / "phrases"});
  EXPECT_EQ(long_source.err, "wrote 2 phrases to " + dir / "phrases" + "\n");
  // The source and the folder of loaded phrases are taken away again, since the count at the end
  // of the test must equal the one taken before them.
  std::filesystem::remove(dir / "long.txt");
  std::filesystem::remove_all(dir / "phrases");
  // A file of exactly the limit is read, and then judged by what it holds.
  const Result largest = Glyphfont({"compile", dir / "largest.font", dir.path, "T"});
  // The zero bytes are no font, so the command still fails; what matters is that the message
  // starts with the file's path and does not speak of the size.
  EXPECT_EQ(largest.code, kExitError);
  EXPECT_EQ(largest.err.find("glyphfont: " + dir / "largest.font" + ": "), 0u) << largest.err;
  EXPECT_EQ(largest.err.find("MiB"), std::string::npos) << largest.err;
  EXPECT_EQ(FilesIn(dir), before);
}

// A phrase with no speed, thru or next, for tests where only the text and the set matter.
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
  // The same font without its blank makes the second set. Phrase 3 is "HI", which has no blank in
  // it, and is still reported for 32, because a zoom needs the blank whatever the text.
  font.glyphs.erase(' ');
  ASSERT_TRUE(CompileGlyphs(dir.path, "NOBLANK  ", font, kWhen, &report, &error)) << error;
  // Lines end at CR LF, at LF alone or at CR; Ctrl-Z ends the file.
  WriteBytes(dir / "lines.txt", "HI\r\nZ\r\nH\nI\x1AQQQ");
  // Phrase 1 is fully drawable and phrase 8 is empty, so neither gets a line. A leading "/" is not
  // looked up as a character: "/HIY" lacks only Y. A leading quote names a file whose lines are
  // checked instead: lines.txt lacks only Z, as the Q's stand after Ctrl-Z. Phrase 7 finds the
  // same file under a name in capitals.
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
            "phrase \"2        \" set \"S        \": no glyph for 88 X\n"
            "phrase \"3        \" set \"NOBLANK  \": no glyph for 32 blank\n"
            "phrase \"4        \" set \"S        \": no glyph for 89 Y\n"
            "phrase \"5        \" set \"S        \": no glyph for 90 Z\n"
            "phrase \"6        \" set \"S        \": file \"nofile.txt\" cannot be read\n"
            "phrase \"7        \" set \"S        \": no glyph for 90 Z\n");

  // With phrases but no glyph files the command must not answer that all is well. Once set S
  // exists with its blank, the same folder gives no output and exit code 0.
  ScratchDir clean;
  ASSERT_TRUE(
      AddPhrases(clean.path, {Phrase("1", "HI", "S"), Phrase("2", "/IH", "S")}, kWhen, &error));
  const Result none_yet = Glyphfont({"missing", clean.path});
  EXPECT_EQ(none_yet.code, kExitProblems);  // no glyph files at all: nothing can be drawn
  EXPECT_NE(none_yet.err.find("no glyph files"), std::string::npos);
  // A picture without any rows is enough: the blank has to exist as a glyph, not to show anything.
  font.glyphs[' '] = PictureOf({});
  ASSERT_TRUE(CompileGlyphs(clean.path, "S        ", font, kWhen, &report, &error)) << error;
  const Result fine = Glyphfont({"missing", clean.path});
  EXPECT_EQ(fine.code, kExitOk) << fine.out << fine.err;
  EXPECT_EQ(fine.out, "");
}

// Compiles a set of `characters`, each drawn as itself in the top left cell.
void CompileSet(const ScratchDir& dir, const std::string& set, const std::string& characters) {
  GlyphFont font;
  for (char c : characters) font.glyphs[c] = PictureOf({std::string(1, c)});
  CompileReport report;
  std::string error;
  // An ASSERT leaves only the function it stands in, so after a failure here the calling test goes
  // on, already marked as failed.
  ASSERT_TRUE(CompileGlyphs(dir.path, set, font, kWhen, &report, &error)) << error;
}

TEST(GlyphfontCommand, MissingNamesEachCharacterByItsCodeAndItselfAndSaysWhenTheSetIsAbsent) {
  ScratchDir dir;
  CompileSet(dir, "S        ", " HI");
  std::string error;
  // Code page 437 bytes: 130 is é, 1 the smiling face, 255 the no-break blank.
  ASSERT_TRUE(AddPhrases(dir.path,
                         {Phrase("1", "HI\x82I\x01\xFF\x82", "S"), Phrase("2", "HI", "NOSUCH"),
                          Phrase("3", "HI", "S")},
                         kWhen, &error))
      << error;
  // Characters are listed once each, in the order they first occur: byte 130 stands twice in
  // phrase 1 and is named once, before 1 and 255. The output is UTF-8, although the phrase is
  // stored in code page 437. A set that does not exist gets one line of its own instead of a list
  // of characters.
  const Result result = Glyphfont({"missing", dir.path});
  EXPECT_EQ(result.code, kExitProblems) << result.err;
  EXPECT_EQ(result.out,
            "phrase \"1        \" set \"S        \": no glyph for 130 \u00e9, 1 \u263a, "
            "255 no-break blank\n"
            "phrase \"2        \" set \"NOSUCH   \": character set \"NOSUCH   \" does not exist\n");
  // Code 0 has no character to show after its number, so the number stands alone.
  EXPECT_EQ(NameCharacter(0), "0");
  EXPECT_EQ(NameCharacter('A'), "65 A");
}

TEST(GlyphfontCommand, SetsListsEachSetWithTheNumberOfItsGlyphs) {
  ScratchDir dir;
  CompileSet(dir, "NOBLANK  ", "HI");
  CompileSet(dir, "S        ", " HI\x82");
  const Result result = Glyphfont({"sets", dir.path});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(result.out, "\"NOBLANK  \" 2 glyphs from " + dir.path +
                            " (no blank: every zoom with it ends in an error)\n"
                            "\"S        \" 4 glyphs from " +
                            dir.path + "\n");
}

// missing and sets look for glyphs as the zoom does, set by set: empty glyph files in the
// phrase folder (as KESTOVA leaves them) or files of another set do not hide the folder the
// environment names, and each set is said with the folder it comes from.
TEST(GlyphfontCommand, MissingAndSetsFindGlyphsSetBySetAsTheZoomDoes) {
  ScratchDir here, named;
  CompileSet(named, "BLOCK    ", " HI");
  CompileSet(named, "S        ", " X");
  std::string error;
  ASSERT_TRUE(
      AddPhrases(here.path, {Phrase("1", "HI", "BLOCK"), Phrase("2", "HI", "S")}, kWhen, &error))
      << error;
  // Empty glyph files here, as starting KESTOVA once makes them.
  CompileReport report;
  ASSERT_TRUE(CompileGlyphs(here.path, "EMPTY    ", GlyphFont{}, kWhen, &report, &error)) << error;
  // Confirms that this call made the glyph files, so the phrase folder now has files that hold no
  // glyphs.
  ASSERT_TRUE(report.created);
  // The variable belongs to the whole process, so it must be unset before the test ends or later
  // tests would find this folder too. The checks in between are EXPECTs, which do not return
  // early.
  setenv(glyph::kGlyphFolderVariable, named.path.c_str(), 1);
  // The second case builds on the first, as the phrase folder is not reset. Its own S, with blank,
  // H and I, then takes the place of the S with X, so nothing is missing any more. BLOCK still
  // comes from the named folder, and sets of the phrase folder are listed first.
  struct Case {
    const char* what;
    std::string here_set;  // a set compiled into the phrase folder's own glyph files
    std::string missing_out, sets_out;
  } cases[] = {
      {"empty glyph files here", "",
       "phrase \"2        \" set \"S        \": no glyph for 72 H, 73 I\n",
       "\"BLOCK    \" 3 glyphs from " + named.path + "\n\"S        \" 2 glyphs from " + named.path +
           "\n"},
      {"another set here", "S        ", "",
       "\"S        \" 3 glyphs from " + here.path + "\n\"BLOCK    \" 3 glyphs from " + named.path +
           "\n"},
  };
  for (const Case& c : cases) {
    if (!c.here_set.empty()) CompileSet(here, c.here_set, " HI");
    const Result missing = Glyphfont({"missing", here.path});
    EXPECT_EQ(missing.out, c.missing_out) << c.what;
    EXPECT_NE(missing.err.find("set \"BLOCK    \" from " + named.path), std::string::npos)
        << c.what << ": " << missing.err;
    EXPECT_EQ(Glyphfont({"sets", here.path}).out, c.sets_out) << c.what;
  }
  unsetenv(glyph::kGlyphFolderVariable);
}

TEST(GlyphfontCommand, PhrasesExportWritesTheTextThatLoadsBackIntoTheSameRecords) {
  ScratchDir dir, copy;
  // In phrase-number order, so that the copy appends the records in the order of the original.
  const std::vector<PhraseEntry> phrases = {
      {"1", "HELLO", "BLOCK", "02", "", "2"},
      {"2", "/ROUND AND ROUND  ", "BLOCK", "", "", "3"},
      {"3", "\"demo.txt", "S", "10", "5", ""},
      {"4", "  A|B|C \x82\x01\xFF", "  X Y", " 1", " 7", "  "},
      {"5", "", "", "", "", ""},
      {" 6 x", "#not a comment", "BLOCK", "", "", ""},
  };
  std::string error;
  // The phrases cover what the text form has to carry: bars inside a phrase, leading blanks, bytes
  // outside ASCII, a record with only a number, and "#" at the start of a phrase but not of a
  // line. Trailing blanks do not come back: "/ROUND AND ROUND  " is exported without them, and a
  // next of two blanks becomes an empty field.
  ASSERT_TRUE(AddPhrases(dir.path, phrases, kWhen, &error)) << error;
  const Result exported = Glyphfont({"phrases", "--export", dir.path, dir / "phrases.txt"});
  ASSERT_EQ(exported.code, kExitOk) << exported.err;
  EXPECT_EQ(exported.err, "wrote 6 phrases to " + dir / "phrases.txt" + "\n");
  EXPECT_EQ(exported.out, "");
  // "-" for the file: the same text on standard output, alone there, for a pipe.
  const Result piped = Glyphfont({"phrases", "--export", dir.path, "-"});
  ASSERT_EQ(piped.code, kExitOk) << piped.err;
  EXPECT_EQ(piped.out, glyphfont_test::ReadBytes(dir / "phrases.txt"));
  EXPECT_EQ(piped.err, "wrote 6 phrases to -\n");
  // Lines come in order of the phrase number, and " 6 x" leads because a blank sorts before the
  // digits. Bars in phrase 4 need no escape, as the phrase is the last field. Bytes 130, 1 and 255
  // are written as UTF-8.
  EXPECT_EQ(glyphfont_test::ReadBytes(dir / "phrases.txt"),
            "glyphfont phrases 1\n"
            " 6 x||||BLOCK|#not a comment\n"
            "1|02||2|BLOCK|HELLO\n"
            "2|||3|BLOCK|/ROUND AND ROUND\n"
            "3|10|5||S|\"demo.txt\n"
            "4| 1| 7||  X Y|  A|B|C \u00e9\u263a\u00a0\n"
            "5|||||\n");
  const Result loaded = Glyphfont({"phrases", dir / "phrases.txt", copy.path});
  ASSERT_EQ(loaded.code, kExitOk) << loaded.err;
  // " 6 x" sorts first, so the copy holds the same records in another order.
  std::vector<PhraseEntry> original, reloaded;
  ASSERT_TRUE(ReadPhrases(dir.path, &original, &error)) << error;
  ASSERT_TRUE(ReadPhrases(copy.path, &reloaded, &error)) << error;
  ASSERT_EQ(reloaded.size(), original.size());
  // The two files hold their records in different orders, so comparing place by place also
  // requires that ReadPhrases returns phrases in an order that does not depend on where they are
  // stored.
  for (size_t i = 0; i < original.size(); ++i) {
    const PhraseEntry &a = original[i], &b = reloaded[i];
    EXPECT_EQ(std::tie(a.number, a.phrase, a.set_name, a.speed, a.thru, a.next),
              std::tie(b.number, b.phrase, b.set_name, b.speed, b.thru, b.next))
        << a.number;
  }
  const std::string bytes = glyphfont_test::ReadBytes(dir / "TELVARIN.DAT");
  const std::string copied = glyphfont_test::ReadBytes(copy / "TELVARIN.DAT");
  ASSERT_EQ(copied.size(), bytes.size());
  // Record by record, each stored record is in the copy whole (same date and time here).
  for (size_t at = kPhraseRecordSize; at < bytes.size(); at += kPhraseRecordSize) {
    // The search runs over the whole copy because a record may lie in another slot there. The loop
    // starts one record in, which leaves out the header.
    EXPECT_NE(copied.find(bytes.substr(at, kPhraseRecordSize)), std::string::npos) << at;
  }
}

TEST(GlyphfontCommand, PhrasesExportRefusesAPhraseThatALineCannotHold) {
  // Each phrase can be stored but would be misread as a line: "#1" would turn it into a comment,
  // and a bar in the set name would shift the fields after it. The third text is given its length,
  // 3, because a plain literal would end at the zero byte.
  const struct {
    PhraseEntry phrase;
    std::string message;
  } cases[] = {
      {{"#1", "A", "S", "", "", ""}, "begins with \"#\""},
      {{"1", "A", "S|T", "", "", ""}, "a bar in a field before the phrase"},
      {{"1", std::string("A\0B", 3), "S", "", "", ""}, "byte 0"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string error;
    ASSERT_TRUE(AddPhrases(dir.path, {c.phrase}, kWhen, &error)) << error;
    const Result result = Glyphfont({"phrases", "--export", dir.path, dir / "out.txt"});
    EXPECT_EQ(result.code, kExitError) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // A refusal must come before the output file is made, or an empty or half-written one would be
    // left.
    EXPECT_FALSE(glyphfont_test::Exists(dir / "out.txt")) << c.message;
  }
  const Result help = Glyphfont({"phrases", "--export", "--help"});
  EXPECT_EQ(help.code, kExitOk);
  EXPECT_EQ(help.out.find("usage: glyphfont phrases --export DIR FILE"), 0u) << help.out;
  EXPECT_EQ(Glyphfont({"phrases", "--export", "dir"}).code, kExitError);
  EXPECT_EQ(Glyphfont({"sets", "--help"}).out.find("usage: glyphfont sets DIR"), 0u);
}

// Both writers share one: a file there already is replaced, a folder is refused, and a FIFO
// that no program reads is refused at once (an open that waited for a reader would hang).
TEST(GlyphfontCommand, OutputsThatCannotBeWrittenAreRefusedWithoutWaiting) {
  ScratchDir dir;
  GlyphFont font;
  for (char c : std::string(" AB")) font.glyphs[c] = PictureOf({std::string(1, c)});
  CompileReport report;
  std::string error;
  ASSERT_TRUE(CompileGlyphs(dir.path, "BLOCK    ", font, kWhen, &report, &error)) << error;
  ASSERT_TRUE(AddPhrases(dir.path, {Phrase("1", "AB", "BLOCK")}, kWhen, &error)) << error;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(dir / "folder");
  // The command lines lack their last argument, the output path, which the loop adds and then
  // replaces for each kind of target.
  const std::vector<std::vector<std::string>> commands = {{"export", dir.path, "BLOCK"},
                                                          {"phrases", "--export", dir.path}};
  // Taken by value, because the loop body changes the arguments.
  for (std::vector<std::string> args : commands) {
    args.push_back(dir / "new");
    ASSERT_EQ(Glyphfont(args).code, kExitOk) << args[0];
    // Any of these old bytes left behind the new text would break the comparison with "new", which
    // was written to a path where no file stood.
    WriteBytes(dir / "old", std::string(100000, 'x'));
    args.back() = dir / "old";
    const Result replaced = Glyphfont(args);
    EXPECT_EQ(replaced.code, kExitOk) << args[0] << replaced.err;
    EXPECT_EQ(glyphfont_test::ReadBytes(dir / "old"), glyphfont_test::ReadBytes(dir / "new"));
    // ENXIO is what the system returns when a FIFO without a reader is opened for writing without
    // blocking; EISDIR is the answer for a folder. The whole message is compared, so the system's
    // reason must reach the user unchanged.
    const struct {
      std::string out;
      int error;
    } refused[] = {{dir / "fifo", ENXIO}, {dir / "folder", EISDIR}};
    for (const auto& r : refused) {
      args.back() = r.out;
      const Result result = Glyphfont(args);
      EXPECT_EQ(result.code, kExitError) << args[0] << " " << r.out;
      EXPECT_EQ(result.err,
                "glyphfont: cannot write " + r.out + ": " + std::strerror(r.error) + "\n");
    }
  }
}

}  // namespace
}  // namespace glyphfont

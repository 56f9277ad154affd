// Compiling into KESTOVA's glyph files and reading them back: the record layout, files that
// keycheck finds clean, refused keys that leave every file as it was, files of another kind.
#include "tools/glyphfont/glyph_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "files/file_lock.h"
#include "keyed/log.h"
#include "tests/tools/glyphfont/test_support.h"
#include "tools/glyphfont/font_source.h"
#include "tools/glyphfont/keyed_session.h"
#include "tools/keycheck/check.h"

namespace glyphfont {
namespace {

using glyphfont_test::Exists;
using glyphfont_test::PictureOf;
using glyphfont_test::ReadBytes;
using glyphfont_test::ScratchDir;
using glyphfont_test::WriteBytes;

// Month, day, minute and second are single digits, so the record test below also pins how each is
// padded. The last value, 30, is the one printed after the seconds.
const console::DateTime kWhen{2024, 3, 7, 14, 5, 9, 30};

// EXPECT_TRUE is used because gtest's ASSERT macros cannot stand in a function that returns a
// value. A failed parse is therefore recorded but the test runs on with whatever was read, and a
// later at() may throw.
GlyphFont BundledFont() {
  GlyphFont font;
  std::string error;
  EXPECT_TRUE(ParseFontSource(ReadBytes(GLYPHFONT_FONTS_DIR "/block.font"), &font, &error));
  return font;
}

// One string for the data file and both indexes, so a single comparison shows whether any of the
// three changed. KESTOVA.LOG is not part of it: a test that cares about the log must read it
// separately.
std::string Files(const ScratchDir& dir) {
  return ReadBytes(dir / "KESTOVA.DAT") + "|" + ReadBytes(dir / "KESTOVA.I3") + "|" +
         ReadBytes(dir / "KESTOVA.I4");
}

// Compiles into an empty folder, so the files have to be created here. The result is checked three
// ways: by keycheck, by reading the set back, and byte for byte on one record.
TEST(GlyphFiles, TheBundledFontCompilesToCleanFilesThatReadBack) {
  ScratchDir dir;
  const GlyphFont font = BundledFont();
  CompileReport report;
  std::string error;
  ASSERT_TRUE(CompileGlyphs(dir.path, "BLOCK    ", font, kWhen, &report, &error)) << error;
  EXPECT_EQ(report.added, 255);
  EXPECT_TRUE(report.created);
  EXPECT_TRUE(report.set_has_blank);
  EXPECT_EQ(keycheck::CheckProgramFiles(dir.path, keycheck::Program::kKestova),
            std::vector<std::string>{});

  GlyphFont back;
  ASSERT_TRUE(ReadCharacterSet(dir.path, "BLOCK    ", &back, &error)) << error;
  // Equal sizes, together with finding each source character in the loop below, mean that no glyph
  // was lost and none was added.
  ASSERT_EQ(back.glyphs.size(), font.glyphs.size());
  for (const auto& [character, picture] : font.glyphs) {
    EXPECT_EQ(back.glyphs.at(character).rows, picture.rows) << int(character);
  }

  // The glyphs are written in character order, the codes 1..255: record 65 is 'A'.
  const std::string data = ReadBytes(dir / "KESTOVA.DAT");
  // 255 glyph records and one record's length in front of them: 256 * 183 = 46848 bytes. Record 0
  // is the file's header, so glyph records count from 1 and 'A' starts at byte 65 * 183 = 11895.
  ASSERT_EQ(data.size(), 256u * 183);
  const std::string a = data.substr(65 * 183, 183);
  // After four zero bytes each field is its length in one byte and then its text: date 10, time
  // 11, set name 9, character 1, and nine rows of 15. That makes 4 + 11 + 12 + 10 + 2 + 9 * 16 =
  // 183. The month is padded on the left, the day on the right.
  std::string want = std::string(4, '\0') + '\x0A' + "2024/ 3/7 " + '\x0B' + "14: 5: 9:30" +
                     '\x09' + "BLOCK    " + '\x01' + "A";
  for (const std::string& row : font.glyphs.at('A').rows) want += '\x0F' + row;
  EXPECT_EQ(a, want);
}

TEST(GlyphFiles, AKeyThatIsThereAlreadyRefusesTheWholeCompile) {
  ScratchDir dir;
  GlyphFont first;
  first.glyphs[' '] = PictureOf({});
  first.glyphs['A'] = PictureOf({"A"});
  CompileReport report;
  std::string error;
  ASSERT_TRUE(CompileGlyphs(dir.path, "SET      ", first, kWhen, &report, &error)) << error;
  const std::string before = Files(dir);

  GlyphFont second;
  // 'B' is new to the set and only 'A' collides. The report names 'A' alone, yet 'B' must not be
  // written either, which the comparison of the files proves.
  second.glyphs['B'] = PictureOf({"B"});
  second.glyphs['A'] = PictureOf({"other A"});
  EXPECT_FALSE(CompileGlyphs(dir.path, "SET      ", second, kWhen, &report, &error));
  EXPECT_EQ(report.duplicates, std::vector<uint8_t>{'A'});
  EXPECT_NE(error.find("nothing was written"), std::string::npos) << error;
  EXPECT_EQ(Files(dir), before);

  // The same characters in another set are other keys.
  ASSERT_TRUE(CompileGlyphs(dir.path, "SET2     ", second, kWhen, &report, &error)) << error;
  EXPECT_FALSE(report.created);
  // The flag speaks of the set being compiled: SET2 gets only 'A' and 'B', although SET in the
  // same files does have a blank.
  EXPECT_FALSE(report.set_has_blank);
  EXPECT_EQ(keycheck::CheckProgramFiles(dir.path, keycheck::Program::kKestova),
            std::vector<std::string>{});
  GlyphFont set;
  ASSERT_TRUE(ReadCharacterSet(dir.path, "SET      ", &set, &error)) << error;
  EXPECT_EQ(set.glyphs.size(), 2u);
  EXPECT_EQ(set.glyphs.at('A').rows, first.glyphs.at('A').rows);
  std::vector<std::string> keys;
  ASSERT_TRUE(ReadGlyphKeys(dir.path, &keys, &error)) << error;
  // A key is the set name padded to 9 characters and then the character, so the first one ends in
  // the blank glyph's own space. The order is by bytes: a space sorts before '2', which puts SET
  // ahead of SET2.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"SET       ", "SET      A", "SET2     A", "SET2     B"}));
}

// Each block has its own scratch folder, so that no case sees the files of another.
TEST(GlyphFiles, IncompleteOrForeignFilesAreRefusedAndLeftAlone) {
  GlyphFont font;
  font.glyphs[' '] = PictureOf({});
  CompileReport report;
  std::string error;
  {
    ScratchDir dir;
    std::string header(183, '\0');  // a fresh KESTOVA.DAT, but alone
    header.replace(0, 4, 4, '\xFF');
    // The record size is stored low byte first from byte 12: B7 is 183. The size is right here, so
    // the refusal can only come from the two indexes not being there.
    header[12] = '\xB7';
    WriteBytes(dir / "KESTOVA.DAT", header);
    EXPECT_FALSE(CompileGlyphs(dir.path, "S        ", font, kWhen, &report, &error));
    EXPECT_NE(error.find("incomplete"), std::string::npos) << error;
    EXPECT_FALSE(Exists(dir / "KESTOVA.I3"));
  }
  {
    ScratchDir dir;
    // A proper compile comes first so that both indexes exist. Then only the data file is
    // replaced, and the record size, not an absent file, is what gets refused.
    ASSERT_TRUE(CompileGlyphs(dir.path, "S        ", font, kWhen, &report, &error)) << error;
    std::string header(900, '\0');
    // 84 hex is 132, and 3 * 256 + 132 = 900.
    header[12] = '\x84';  // a record size of 900: TELVARIN's record file, not KESTOVA's
    header[13] = '\x03';
    WriteBytes(dir / "KESTOVA.DAT", header);
    const std::string before = Files(dir);
    EXPECT_FALSE(CompileGlyphs(dir.path, "T        ", font, kWhen, &report, &error));
    EXPECT_NE(error.find("900 bytes, not 183"), std::string::npos) << error;
    GlyphFont read;
    EXPECT_FALSE(ReadCharacterSet(dir.path, "S        ", &read, &error));
    EXPECT_EQ(Files(dir), before);
    // The refusal is reported through the error string and must not leave an error file in the
    // user's folder.
    EXPECT_FALSE(Exists(dir / "KEYFILE.ERR"));
  }
  {
    ScratchDir dir;
    GlyphFont read;
    // A folder without glyph files and a set that is absent from existing files give different
    // messages, so both are tried.
    EXPECT_FALSE(ReadCharacterSet(dir.path, "S        ", &read, &error));
    EXPECT_NE(error.find("no glyph files"), std::string::npos) << error;
    ASSERT_TRUE(CompileGlyphs(dir.path, "S        ", font, kWhen, &report, &error)) << error;
    EXPECT_FALSE(ReadCharacterSet(dir.path, "NOSUCH   ", &read, &error));
    EXPECT_NE(error.find("no glyph of character set \"NOSUCH   \""), std::string::npos) << error;
  }
  std::string set;
  // Names are padded with spaces to the 9 characters the record holds. Ten letters are refused,
  // not cut, since a cut name could fall together with another set's.
  EXPECT_TRUE(SetNameOf("ABC", &set, &error));
  EXPECT_EQ(set, "ABC      ");
  EXPECT_FALSE(SetNameOf("TENLETTERS", &set, &error));
}

}  // namespace
}  // namespace glyphfont

namespace glyphfont {
namespace {

// A crash of KESTOVA between a commit and its writes leaves commands in its log. A compile
// applies them first: otherwise KESTOVA's next start would write their older images over the
// compiled glyphs.
TEST(GlyphFiles, ACompileAppliesTheLogKestovaLeftFirst) {
  ScratchDir dir;
  const GlyphFont font = BundledFont();
  CompileReport report;
  std::string error;
  ASSERT_TRUE(CompileGlyphs(dir.path, "BLOCK    ", font, kWhen, &report, &error)) << error;
  // The files as they are before the new glyph. They are put back below to stand for writes that
  // never reached the disk.
  const std::string before[] = {ReadBytes(dir / "KESTOVA.DAT"), ReadBytes(dir / "KESTOVA.I3"),
                                ReadBytes(dir / "KESTOVA.I4")};
  std::string log;
  {  // KESTOVA adds one glyph and commits; the crash comes before the files were written
    KeyedSession session;
    ASSERT_TRUE(Enter(session, dir.path, &error)) << error;
    keyed::Kit& kit = session.kit;
    keyed::LogOpen(kit, "KESTOVA.LOG", {"KESTOVA.DAT", "KESTOVA.I3", "KESTOVA.I4"});
    keyed::DataFile data;
    keyed::IndexFile indexes[2];
    keyed::DataOpen(kit, data, "KESTOVA.DAT", kGlyphRecordSize);
    // The first index is keyed by set name and character, 9 + 1 = 10 bytes, the second by the
    // character alone. The same character in two sets therefore has two different keys in the
    // first index but equal ones in the second.
    keyed::IndexOpen(kit, indexes[0], "KESTOVA.I3", 10, true);
    keyed::IndexOpen(kit, indexes[1], "KESTOVA.I4", 1, true);
    const auto record = GlyphRecordOf("OTHER    ", 'x', font.glyphs.at('A'), kWhen);
    int32_t number = 0;
    // The append goes before the inserts because both index entries carry the record's number.
    keyed::DataAppend(kit, data, number, record.data());
    std::string key = "OTHER    x";
    keyed::IndexInsert(kit, indexes[0], number, key);
    key = "x";
    keyed::IndexInsert(kit, indexes[1], number, key);
    keyed::FlushTogether(kit, data, {&indexes[0], &indexes[1]});
    ASSERT_FALSE(kit.halted);
    // The log's bytes are taken right after the commit, while the files are still open, so that
    // they hold the committed commands whatever closing does to the log.
    log = ReadBytes("KESTOVA.LOG");
    keyed::IndexClose(kit, indexes[0]);
    keyed::IndexClose(kit, indexes[1]);
    keyed::DataClose(kit, data);
  }
  // Old files beside a full log are the state after the crash. Without putting the old files back,
  // the added glyph would already be in them and the test would pass even if the compile ignored
  // the log.
  WriteBytes(dir / "KESTOVA.DAT", before[0]);
  WriteBytes(dir / "KESTOVA.I3", before[1]);
  WriteBytes(dir / "KESTOVA.I4", before[2]);
  WriteBytes(dir / "KESTOVA.LOG", log);

  ASSERT_TRUE(CompileGlyphs(dir.path, "THIRD    ", font, kWhen, &report, &error)) << error;
  // The log must be empty once applied, or the next start would replay it over the glyphs of
  // THIRD.
  EXPECT_EQ(ReadBytes(dir / "KESTOVA.LOG"), "");
  {  // KESTOVA's next start finds nothing to apply
    KeyedSession session;
    ASSERT_TRUE(Enter(session, dir.path, &error)) << error;
    EXPECT_EQ(
        keyed::LogOpen(session.kit, "KESTOVA.LOG", {"KESTOVA.DAT", "KESTOVA.I3", "KESTOVA.I4"}), 0);
    keyed::LogClose(session.kit);
  }
  EXPECT_EQ(keycheck::CheckProgramFiles(dir.path, keycheck::Program::kKestova),
            std::vector<std::string>{});
  std::vector<std::string> keys;
  ASSERT_TRUE(ReadGlyphKeys(dir.path, &keys, &error)) << error;
  // BLOCK and THIRD have 255 keys each and the recovered glyph adds one: 2 * 255 + 1 = 511.
  EXPECT_EQ(keys.size(), 2 * font.glyphs.size() + 1);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "OTHER    x"), keys.end());
}

// A program running in the folder holds the lock on its log: a compile writes nothing
// under it, applies none of its log, and says why; once the program has ended it goes ahead.
TEST(GlyphFiles, ACompileIsRefusedWhileKestovaHasTheFolder) {
  ScratchDir dir;
  const GlyphFont font = BundledFont();
  CompileReport report;
  std::string error;
  ASSERT_TRUE(CompileGlyphs(dir.path, "BLOCK    ", font, kWhen, &report, &error)) << error;
  const std::string names[] = {"KESTOVA.DAT", "KESTOVA.I3", "KESTOVA.I4"};
  std::map<std::string, std::string> before;
  for (const std::string& name : names) before[name] = ReadBytes(dir / name);
  int kestova = -1;  // the running program's lock
  // The holder and the compile run in one process here, so the test relies on a lock that
  // conflicts between two separate opens of the file, even within a process.
  ASSERT_EQ(files::LockFile(dir / "KESTOVA.LOG", &kestova), files::LockResult::kTaken);
  EXPECT_FALSE(CompileGlyphs(dir.path, "OTHER    ", font, kWhen, &report, &error));
  EXPECT_EQ(error, "KESTOVA.DAT is in use by another program");
  for (const std::string& name : names) EXPECT_EQ(ReadBytes(dir / name), before[name]) << name;
  ::close(kestova);
  // The same set is compiled again. Had the refused attempt stored even one glyph, its key would
  // now be a duplicate and this compile would fail.
  EXPECT_TRUE(CompileGlyphs(dir.path, "OTHER    ", font, kWhen, &report, &error)) << error;
}

}  // namespace
}  // namespace glyphfont

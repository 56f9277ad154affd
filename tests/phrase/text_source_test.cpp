// Where a zoom step's text comes from: plain, slash and file phrases, and the reading of
// phrase files (line ends, Ctrl-Z, long lines, blanks, the end of the file).
#include "phrase/text_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "phrase/chain.h"
#include "tests/phrase/zoom_fixture.h"

namespace zoom_test {
namespace {

using phrase::PhraseKind;
using Texts = std::vector<std::string>;

class TextSource : public ZoomFixture {};

TEST_F(TextSource, KindAndTextOfAPhraseByItsFirstCharacter) {
  const struct {
    std::string field;
    PhraseKind kind;
    std::string text;  // up to ZoomTextLen
  } cases[] = {
      {"HELLO", PhraseKind::kPlain, "HELLO"},
      {"/HELLO", PhraseKind::kSlash, "HELLO"},
      {"  A  B", PhraseKind::kPlain, "  A  B"},  // leading and inner blanks count
      {" /X", PhraseKind::kPlain, " /X"},        // a blank first: plain, whatever follows
      {" \"X", PhraseKind::kPlain, " \"X"},
      {"", PhraseKind::kPlain, ""},
      {"/", PhraseKind::kSlash, ""},
      {"\"names.txt", PhraseKind::kFile, ""},
  };
  for (const auto& c : cases) {
    PutOnForm({.number = "1", .text = c.field});
    EXPECT_EQ(phrase::PhraseKindOf(form), c.kind) << c.field;
    if (c.kind == PhraseKind::kFile) continue;
    zoom.ZoomText.fill('x');  // every position beyond the text must become blank
    if (c.kind == PhraseKind::kSlash) {
      phrase::GiveSlashText(zoom, form);
    } else {
      phrase::GivePlainText(zoom, form);
    }
    EXPECT_EQ(zoom.ZoomTextLen, static_cast<int>(c.text.size())) << c.field;
    const std::string all(reinterpret_cast<const char*>(&zoom.ZoomText[1]), 255);
    EXPECT_EQ(all, c.text + std::string(255 - c.text.size(), ' ')) << c.field;
  }
}

// A file phrase with no Thru and no Next: its lines one per read, and again from the start.
TEST_F(TextSource, LinesOfAFileWithEveryKindOfLineEnd) {
  const struct {
    const char* name;
    std::string bytes;
    Texts lines;  // of five reads
  } cases[] = {
      {"crlf", "AB\r\nCD\r\nEF\r\n", {"AB", "CD", "EF", "AB", "CD"}},
      {"lf", "AB\nCD\nEF", {"AB", "CD", "EF", "AB", "CD"}},
      {"cr", "AB\rCD\rEF\r", {"AB", "CD", "EF", "AB", "CD"}},
      {"mixed", "AB\r\n\nCD\r\rEF", {"AB", "", "CD", "", "EF"}},
      {"lf cr", "AB\n\rCD\n", {"AB", "", "CD", "AB", ""}},
      {"ctrl-z",
       "AB\r\nCD\x1a"
       "EF\r\n",
       {"AB", "CD", "AB", "CD", "AB"}},
      {"ctrl-z alone", "AB\r\n\x1a", {"AB", "AB", "AB", "AB", "AB"}},
      {"trailing blanks", "AB   \n     \nC D \n", {"AB", "", "C D", "AB", ""}},
      {"empty lines only", "\n\n", {"", "", "", "", ""}},
      {"empty file", "", {"", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    WriteFile("lines.txt", c.bytes);
    PutOnForm({.number = "1", .text = "\"lines.txt"});
    zoom.ThruTarget = std::string(9, ' ');
    Texts read;
    for (int i = 0; i < 5; ++i) {
      phrase::ReadPhraseLine(zoom, form);
      read.emplace_back(reinterpret_cast<const char*>(&zoom.ZoomText[1]), zoom.ZoomTextLen);
      EXPECT_EQ(zoom.ZoomText[0], zoom.ZoomTextLen) << c.name;
    }
    EXPECT_EQ(read, c.lines) << c.name;
    EXPECT_FALSE(zoom.ZoomAbort) << c.name;
    phrase::ClosePhraseFile(zoom);
  }
}

TEST_F(TextSource, ALineOf300CharactersGivesItsFirst255) {
  std::string line(300, 'a');
  line[254] = 'Z';  // position 255, the last one kept
  line[255] = 'Q';
  WriteFile("long.txt", line + "\r\nNEXT\r\n");
  PutOnForm({.number = "1", .text = "\"long.txt"});
  zoom.ZoomSpeed = 7;
  phrase::ReadPhraseLine(zoom, form);
  EXPECT_EQ(zoom.ZoomSpeed, 7) << "nothing beyond the 255 positions was touched";
  EXPECT_EQ(zoom.ZoomTextLen, 255);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&zoom.ZoomText[1]), 255),
            line.substr(0, 255));
  phrase::ReadPhraseLine(zoom, form);
  EXPECT_EQ(zoom.ZoomTextLen, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&zoom.ZoomText[1]), 4), "NEXT");
}

// However long a line, it is one line: past its first 64 KiB the rest is skipped to its end,
// and the next step shows the next line.
TEST_F(TextSource, ALineOfAnyLengthIsOneLine) {
  constexpr size_t kLimit = 64 * 1024;
  std::string bytes(3 * kLimit + 100, 'x');
  bytes[kLimit] = 'Y';             // past the decoded bytes: never shown
  std::string exact(kLimit, 'e');  // a line of exactly the decoded bytes, then its line end
  WriteFile("endless.txt", bytes + "\r\nEND\r\n" + exact + "\nLAST");
  PutOnForm({.number = "1", .text = "\"endless.txt"});
  const std::string xs(255, 'x');
  const Texts expected = {xs, "END", std::string(255, 'e'), "LAST", xs};
  console::AddKey(con, 'q', 1'000'000);  // no key waiting while the lines are read
  Texts read;
  for (size_t i = 0; i < expected.size(); ++i) {
    phrase::ReadPhraseLine(zoom, form);
    read.emplace_back(reinterpret_cast<const char*>(&zoom.ZoomText[1]), zoom.ZoomTextLen);
  }
  EXPECT_EQ(read, expected);
}

// Skipping the rest of a very long line stops when a key is waiting, which ends the zoom: a
// key is answered after one block, not after the whole line.
TEST_F(TextSource, AKeyStopsTheSkippingOfALongLine) {
  constexpr size_t kLimit = 64 * 1024;
  WriteFile("huge.txt", std::string(40 * kLimit, 'h') + "\nNEXT\n");
  PutOnForm({.number = "1", .text = "\"huge.txt"});
  console::AddKey(con, 'q');
  phrase::ReadPhraseLine(zoom, form);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&zoom.ZoomText[1]), zoom.ZoomTextLen),
            std::string(255, 'h'));
  EXPECT_LE(std::ftell(zoom.PhraseFile), static_cast<long>(3 * kLimit));
  EXPECT_TRUE(console::KeyPressed(con)) << "the key is left for the zoom";
}

TEST_F(TextSource, TheFileNameMatchesApartFromLetterCaseAndTrailingBlanks) {
  WriteFile("Lines.TXT", "ONE\n");
  PutOnForm({.number = "1", .text = "\"lines.txt      "});
  phrase::ReadPhraseLine(zoom, form);
  EXPECT_TRUE(zoom.PhraseFileOpen);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&zoom.ZoomText[1]), zoom.ZoomTextLen), "ONE");
}

TEST_F(TextSource, AFileThatCannotBeOpenedSetsZoomAbortAndTheMessage) {
  std::filesystem::create_directory("folder");
  const struct {
    std::string field;
    std::string name40;
  } cases[] = {
      {"\"missing.txt", "missing.txt"},
      {"\"", ""},              // empty after trimming
      {"\"   ", ""},           // blanks only
      {"\"folder", "folder"},  // not a text file
      // Nor is anything else but a regular file; the open never waits for a FIFO's writer,
      // and /dev/zero, which would give one line without end, is not read.
      {"\"fifo", "fifo"},
      {"\"/dev/zero", "/dev/zero"},
      {"\"zero", "zero"},
  };
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  std::filesystem::create_symlink("/dev/zero", "zero");
  for (const auto& c : cases) {
    PutOnForm({.number = "1", .text = c.field});
    zoom.ZoomAbort = false;
    zoom.ZoomTextLen = 7;
    console::WriteAt(con, 1, 25, std::string(80, '.'));
    phrase::ReadPhraseLine(zoom, form);
    std::string expected = c.name40 + std::string(40 - c.name40.size(), ' ') + " File Not Found";
    expected.resize(78, ' ');
    EXPECT_TRUE(zoom.ZoomAbort) << c.field;
    EXPECT_FALSE(zoom.PhraseFileOpen) << c.field;
    EXPECT_EQ(zoom.FileMessage, expected) << c.field;
    EXPECT_EQ(zoom.ZoomTextLen, 7) << c.field;
    // Written whole when the open fails, then its first 77 characters again.
    EXPECT_EQ(Row(25), "." + expected + ".") << c.field;
    EXPECT_EQ(console::ColorAt(con, 2, 25), 4) << c.field;
  }
}

// Files reached through the chain: their lines, then the next phrase or the file again.
struct FileChainCase {
  const char* name;
  std::vector<Phrase> stored;
  Phrase start;
  Texts texts;
};

class FileChain : public ZoomFixture, public ::testing::WithParamInterface<FileChainCase> {};

TEST_P(FileChain, GivesTheLinesThenTheSuccessorOrTheLinesAgain) {
  const FileChainCase& c = GetParam();
  WriteFile("abc.txt", "AB\r\nCD\r\nEF\r\n");
  WriteFile("empty.txt", "");
  for (const Phrase& p : c.stored) AddPhrase(p);
  PutOnForm(c.start);
  phrase::StartChain(zoom, form, Files());
  EXPECT_EQ(FetchTexts(static_cast<int>(c.texts.size())), c.texts);
  EXPECT_FALSE(zoom.ZoomAbort);
}

INSTANTIATE_TEST_SUITE_P(
    PhraseFiles, FileChain,
    ::testing::Values(
        FileChainCase{
            "WithANext",
            {{.number = "1", .next = "2", .text = "\"abc.txt"}, {.number = "2", .text = "XY"}},
            {.number = "1", .next = "2", .text = "\"abc.txt"},
            {"AB", "CD", "EF", "XY", "XY"}},
        FileChainCase{
            "ReachedByAChainWithoutANext",
            {{.number = "1", .next = "2", .text = "ONE"}, {.number = "2", .text = "\"abc.txt"}},
            {.number = "1", .next = "2", .text = "ONE"},
            {"ONE", "AB", "CD", "EF", "AB", "CD", "EF", "AB"}},
        // StartChain makes a blank Next the phrase's own number: the file ends, the phrase is
        // read again, and from then on its stored (blank) Next starts the file over.
        FileChainCase{"TheStartPhrase",
                      {{.number = "1", .text = "\"abc.txt"}},
                      {.number = "1", .text = "\"abc.txt"},
                      {"AB", "CD", "EF", "AB", "CD", "EF", "AB"}},
        FileChainCase{
            "EmptyWithANext",
            {{.number = "1", .next = "2", .text = "\"empty.txt"}, {.number = "2", .text = "XY"}},
            {.number = "1", .next = "2", .text = "\"empty.txt"},
            {"XY", "XY"}},
        FileChainCase{
            "EmptyReachedByAChainWithoutANext",
            {{.number = "1", .next = "2", .text = "ONE"}, {.number = "2", .text = "\"empty.txt"}},
            {.number = "1", .next = "2", .text = "ONE"},
            {"ONE", "", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zoom_test

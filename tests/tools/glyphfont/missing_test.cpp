// The missing check reads phrase files as the zoom does: its lines at every kind of line end,
// Ctrl-Z, long lines, and the file found the way the zoom finds it.
#include "tools/glyphfont/missing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/glyphfont/test_support.h"

namespace glyphfont {
namespace {

using glyphfont_test::ScratchDir;
using glyphfont_test::WriteBytes;

const std::string kSet = "S        ";

// Glyphs of set "S" for the blank and the capitals only.
std::set<std::string> CapitalsAndBlank() {
  std::set<std::string> keys = {kSet + ' '};
  for (char c = 'A'; c <= 'Z'; ++c) keys.insert(kSet + c);
  return keys;
}

PhraseEntry FilePhrase(const std::string& number, const std::string& name) {
  return {number, "\"" + name, kSet, "", "", ""};
}

std::vector<std::string> LinesOf(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (!file) return {};
  std::vector<std::string> lines = PhraseFileLines(file);
  std::fclose(file);
  return lines;
}

TEST(MissingCheck, ReadsTheLinesTheZoomShows) {
  const std::string long_line = std::string(255, 'A') + "bb";  // position 256 on is skipped
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // as the zoom gives them, one per step
    std::string missing;             // of set "S", which has the capitals and the blank
  } cases[] = {
      {"lf", "AB\nCD\nEF", {"AB", "CD", "EF"}, ""},
      {"lf at the end", "AB\nCD\n", {"AB", "CD"}, ""},
      {"crlf", "AB\r\nCD\r\n", {"AB", "CD"}, ""},
      {"cr", "AB\rCD\r", {"AB", "CD"}, ""},
      {"mixed", "AB\r\n\nCD\r\rEF", {"AB", "", "CD", "", "EF"}, ""},
      {"lf then cr", "AB\n\rCD\n", {"AB", "", "CD"}, ""},
      {"ctrl-z",
       "AB\r\nCD\x1a"
       "ef\r\n",
       {"AB", "CD"},
       ""},
      {"ctrl-z after an lf",
       "AB\n\x1a"
       "ef",
       {"AB"},
       ""},
      {"long line", long_line + "\nCD", {long_line.substr(0, 255), "CD"}, ""},
      {"other characters", "Ab\ncD\x82\n", {"Ab", "cD\x82"}, "bc\x82"},
      {"empty", "", {}, ""},
  };
  ScratchDir dir;
  std::vector<PhraseEntry> phrases;
  for (const auto& c : cases) {
    const std::string file = "case" + std::to_string(phrases.size()) + ".txt";
    WriteBytes(dir / file, c.bytes);
    EXPECT_EQ(LinesOf(dir / file), c.lines) << c.name;
    phrases.push_back(FilePhrase(std::to_string(phrases.size()), file));
  }
  std::vector<std::string> missing(phrases.size());
  for (const PhraseProblem& problem : FindMissing(phrases, CapitalsAndBlank(), dir.path)) {
    EXPECT_FALSE(problem.file_unreadable) << problem.file_name;
    missing.at(std::stoul(problem.phrase.number)) = problem.missing;
  }
  for (size_t i = 0; i < phrases.size(); ++i)
    EXPECT_EQ(missing[i], cases[i].missing) << cases[i].name;
}

TEST(MissingCheck, FindsTheFileAsTheZoomOpensIt) {
  ScratchDir dir;
  WriteBytes(dir / "Names.TXT", "ab\n");
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const struct {
    std::string name;
    bool readable;
  } cases[] = {
      {"names.txt", true},        // apart from letter case
      {"names.txt    ", true},    // trailing blanks ignored
      {dir / "Names.TXT", true},  // from the root
      {"folder", false},          // not a text file
      {"fifo", false},            // nor is a FIFO (whose open would wait for a writer)
      {"/dev/zero", false},       // or a device
      {"none.txt", false},       {std::string("na\0es", 5), false},
  };
  for (const auto& c : cases) {
    const std::vector<PhraseProblem> problems =
        FindMissing({FilePhrase("1", c.name)}, CapitalsAndBlank(), dir.path);
    ASSERT_EQ(problems.size(), 1u) << c.name;
    EXPECT_EQ(problems[0].file_unreadable, !c.readable) << c.name;
    EXPECT_EQ(problems[0].missing, c.readable ? "ab" : "") << c.name;
  }
}

// A UTF-8 line is read in code page 437, as the zoom reads it: a character the page lacks is
// looked up as "?" and named with its line, once a line.
TEST(MissingCheck, NamesTheCharactersCodePage437Lacks) {
  ScratchDir dir;
  WriteBytes(dir / "prices.txt",
             "CAF\xC3\x89\n"                               // UTF-8: 144, which S lacks
             "A\n"                                         //
             "B \xE2\x82\xAC \xE2\x82\xAC \xE2\x84\xA2\n"  // two euros and a trade mark
             "\x80\x9C\n");                                // code page 437 bytes
  std::set<std::string> keys = CapitalsAndBlank();
  keys.insert(kSet + '?');
  keys.insert(kSet + '\x80');
  keys.insert(kSet + '\x9C');
  const std::vector<PhraseProblem> problems =
      FindMissing({FilePhrase("7", "prices.txt")}, keys, dir.path);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].missing, "\x90");
  EXPECT_EQ(problems[0].not_in_code_page,
            (std::vector<std::string>{"line 3: U+20AC \xE2\x82\xAC is not in code page 437",
                                      "line 3: U+2122 \xE2\x84\xA2 is not in code page 437"}));
  const std::string described = DescribeProblem(problems[0]);
  EXPECT_NE(described.find("; line 3: U+20AC \xE2\x82\xAC is not in code page 437; line 3: U+2122"),
            std::string::npos)
      << described;

  // A line that lacks nothing but '?' glyphs is a problem too: the zoom shows "?" for it.
  WriteBytes(dir / "euro.txt", "X \xE2\x82\xAC\n");
  const std::vector<PhraseProblem> only =
      FindMissing({FilePhrase("8", "euro.txt")}, keys, dir.path);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(DescribeProblem(only[0]),
            "phrase \"8\" set \"S        \": line 1: U+20AC \xE2\x82\xAC is not in code page 437");
}

}  // namespace
}  // namespace glyphfont

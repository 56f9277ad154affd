/*
 * Checks two services against the real file system: finding a file whose name differs only in
 * letter case, and appending printer output to LPT1. The fixture makes a new folder the current
 * directory, because the names tested are relative. That directory belongs to the whole process,
 * so these tests cannot run side by side in threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "console/console.h"
#include "files/file_names.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh empty folder, the current directory, as the programs do.
class InTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/console_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Go back first: once the folder is removed, asking for the current directory in the next
    // SetUp would throw.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
  static std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path old_, dir_;
};

// Needs a file system that tells letter case apart; otherwise "both" and "BOTH" would be one file.
TEST_F(InTempFolder, ResolveFileNameIgnoresLetterCase) {
  Touch("TELVARIN.DAT");
  Touch("Notes.txt");
  fs::create_directory("sub");
  Touch("sub/Poem.TXT");
  Touch("both");
  Touch("BOTH");
  Touch("Twin");
  Touch("TWIN");
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"TELVARIN.DAT", "TELVARIN.DAT"},  // exact
      {"telvarin.dat", "TELVARIN.DAT"},
      {"notes.TXT", "Notes.txt"},
      {"sub/poem.txt", "sub/Poem.TXT"},
      {"missing.txt", "missing.txt"},
      {"both", "both"},  // exact wins over the other match
      {"twin", "twin"},  // two matches apart from case: as given
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(files::ResolveFileName(c.name), c.expected) << c.name;
}

TEST_F(InTempFolder, PrinterOutputIsAppendedToLpt1) {
  std::string error;
  EXPECT_TRUE(console::PrinterWrite("first\r\n", &error)) << error;
  EXPECT_TRUE(console::PrinterWrite("", &error)) << error;
  // The explicit length 10 carries the zero byte through; without it the string would end after
  // "second". With the 7 bytes of the first write and none from the empty one, the file holds 17.
  EXPECT_TRUE(console::PrinterWrite(std::string("second\0\xc9\r\n", 10), &error)) << error;
  EXPECT_EQ(Contents("LPT1"), std::string("first\r\nsecond\0\xc9\r\n", 17));
}

TEST_F(InTempFolder, Lpt1InAnotherLetterCaseIsTheSamePrinter) {
  std::ofstream("lpt1") << "old\r\n";
  std::string error;
  EXPECT_TRUE(console::PrinterWrite("new\r\n", &error)) << error;
  EXPECT_EQ(Contents("lpt1"), "old\r\nnew\r\n");
  EXPECT_FALSE(fs::exists("LPT1"));
}

// Whatever LPT1 is, the write ends at once: written, or refused with the reason.
TEST_F(InTempFolder, Lpt1ThatCannotBeWrittenGivesTheReasonAndNeverBlocks) {
  const struct {
    const char* name;
    std::function<void()> make;
    bool written;
    std::string error;
  } cases[] = {
      {"a folder", [] { fs::create_directory("LPT1"); }, false, "LPT1: not a file"},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("LPT1", 0644), 0); }, false, "LPT1: not a file"},
      {"a link to a FIFO",
       [] {
         // A failed ASSERT leaves only this lambda, not the test.
         ASSERT_EQ(mkfifo("pipe", 0644), 0);
         fs::create_symlink("pipe", "LPT1");
       },
       false, "LPT1: not a file"},
      {"a full device", [] { fs::create_symlink("/dev/full", "LPT1"); }, false,
       "LPT1: " + std::string(std::strerror(ENOSPC))},
      {"the null device", [] { fs::create_symlink("/dev/null", "LPT1"); }, true, ""},
      {"a link to a missing folder", [] { fs::create_symlink("gone/LPT1", "LPT1"); }, false,
       "LPT1: " + std::string(std::strerror(ENOENT))},
  };
  for (const auto& c : cases) {
    // remove_all deletes a link and not its target, so /dev/full and /dev/null stay, but the FIFO
    // behind a link needs its own removal.
    fs::remove_all("LPT1");
    fs::remove_all("pipe");
    c.make();
    std::string error;
    // Nobody reads the FIFO, so an ordinary blocking open for writing would hang here instead of
    // failing.
    EXPECT_EQ(console::PrinterWrite("row\r\n", &error), c.written) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

}  // namespace

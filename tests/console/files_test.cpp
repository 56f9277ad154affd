#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/console.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh empty folder, the current directory, as the programs do.
class InTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    char pattern[] = "/tmp/console_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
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
  for (const Case& c : cases) EXPECT_EQ(console::ResolveFileName(c.name), c.expected) << c.name;
}

TEST_F(InTempFolder, PrinterOutputIsAppendedToLpt1) {
  console::PrinterWrite("first\r\n");
  console::PrinterWrite("");
  console::PrinterWrite(std::string("second\0\xc9\r\n", 10));
  EXPECT_EQ(Contents("LPT1"), std::string("first\r\nsecond\0\xc9\r\n", 17));
}

}  // namespace

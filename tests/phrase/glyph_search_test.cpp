// Where the zoom finds its glyph files: the current folder, the folder the environment names,
// the installed glyphs beside the program, in that order, each with or without glyph files.
#include "phrase/glyph_search.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/forms/session_fixture.h"

namespace {

namespace fs = std::filesystem;

class GlyphSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"run", "named", "installed"}) fs::create_directory(root_ / folder);
    fs::current_path(root_ / "run");
  }
  void TearDown() override { unsetenv(phrase::kGlyphFolderVariable); }
  void Put(const fs::path& file) { std::ofstream(file) << "glyphs"; }

  forms_test::TempFolder folder_;  // holds run/, named/ and installed/; removed at the end
  const fs::path root_ = folder_.path();
};

TEST_F(GlyphSearch, TheFirstFolderHoldingAGlyphFileWins) {
  struct Case {
    const char* current;    // a glyph file in the current folder, "" none
    const char* named;      // in the named folder
    const char* installed;  // in the installed folder
    bool name_it;           // the named folder is given
    const char* expected;   // "run", "named" or "installed"
  } cases[] = {
      {"KESTOVA.DAT", "KESTOVA.DAT", "KESTOVA.DAT", true, "run"},
      {"KESTOVA.I4", "", "KESTOVA.DAT", true, "run"},  // any one of the three
      {"kestova.i3", "", "", true, "run"},             // in any letter case
      {"", "KESTOVA.DAT", "KESTOVA.DAT", true, "named"},
      {"", "Kestova.I3", "", true, "named"},
      {"", "KESTOVA.DAT", "KESTOVA.DAT", false, "installed"},
      {"", "", "KESTOVA.I3", true, "installed"},   // a named folder without them is passed over
      {"", "", "", true, "run"},                   // none anywhere: the current folder
      {"TELVARIN.DAT", "OTHER", "", true, "run"},  // other files do not count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + "|" + c.named + "|" + c.installed);
    for (const char* folder : {"run", "named", "installed"}) {
      for (const auto& entry : fs::directory_iterator(root_ / folder)) fs::remove(entry.path());
    }
    if (*c.current) Put(root_ / "run" / c.current);
    if (*c.named) Put(root_ / "named" / c.named);
    if (*c.installed) Put(root_ / "installed" / c.installed);
    const std::string named = c.name_it ? (root_ / "named").string() : "";
    const std::string found = phrase::GlyphFolder(named, (root_ / "installed").string());
    const std::string expected =
        std::string(c.expected) == "run" ? "" : (root_ / c.expected).string();
    EXPECT_EQ(found, expected);
  }
}

TEST_F(GlyphSearch, AFolderNamedByTheEnvironmentIsLookedIn) {
  Put(root_ / "named" / "KESTOVA.DAT");
  EXPECT_EQ(phrase::GlyphFolder(), "");
  setenv(phrase::kGlyphFolderVariable, "../named", 1);
  EXPECT_EQ(phrase::GlyphFolder(), "../named");
  EXPECT_EQ(phrase::InFolder(phrase::GlyphFolder(), "KESTOVA.I3"), "../named/KESTOVA.I3");
  Put(root_ / "run" / "KESTOVA.DAT");
  EXPECT_EQ(phrase::GlyphFolder(), "");
  EXPECT_EQ(phrase::InFolder("", "KESTOVA.I3"), "KESTOVA.I3");
}

}  // namespace

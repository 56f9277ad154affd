// Where the zoom finds its glyph files, set by set: the current folder, the folder the
// environment names, the installed glyphs beside the program, in that order, each with no
// glyph files, empty ones, another set's or the set looked for.
#include "phrase/glyph_search.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "glyph/glyph_search.h"
#include "tests/phrase/zoom_fixture.h"

namespace {

namespace fs = std::filesystem;

class GlyphSearch : public zoom_test::ZoomFixture {
 protected:
  void TearDown() override {
    unsetenv(phrase::kGlyphFolderVariable);
    ZoomFixture::TearDown();
  }
  // Glyph files in `folder` holding `set` ("" none at all, "EMPTY" files with no glyph).
  void Holding(const fs::path& folder, const std::string& set) {
    fs::remove_all(folder);
    fs::create_directory(folder);
    if (set.empty()) return;
    const fs::path here = fs::current_path();
    fs::current_path(folder);
    if (set == "EMPTY") {
      zoom_test::WriteGlyphFiles(kit, "SET", {});
    } else {
      zoom_test::WriteGlyphFiles(kit, set, {{' ', zoom_test::BlankPicture()}});
    }
    fs::current_path(here);
  }
};

TEST_F(GlyphSearch, TheFirstFolderHoldingAGlyphOfTheSetWins) {
  struct Case {
    const char* run;        // what the first folder holds
    const char* named;      // the folder the environment names
    const char* installed;  // the installed glyphs
    size_t expected;        // the folder picked for BLOCK
  } cases[] = {
      {"BLOCK", "BLOCK", "BLOCK", 0},
      {"EMPTY", "", "BLOCK", 2},       // empty glyph files made by looking do not hide the rest
      {"OTHER", "BLOCK", "BLOCK", 1},  // another set's files neither
      {"", "EMPTY", "BLOCK", 2},
      {"BLOCKS", "", "BLOCK", 2},  // a longer name is another set
      {"OTHER", "OTHER", "", 0},   // none holds it: the first folder, as before
      {"", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.run) + "|" + c.named + "|" + c.installed);
    Holding("run", c.run);
    Holding("named", c.named);
    Holding("installed", c.installed);
    const std::vector<std::string> order = {"run", "named", "installed"};
    const size_t picked = glyph::PickGlyphFolder(order, [&](const std::string& folder) {
      return glyph::HoldsGlyphsOfSet(kit, folder, "BLOCK    ");
    });
    EXPECT_EQ(picked, c.expected);
    EXPECT_TRUE(kit.StatusOk);
  }
}

TEST_F(GlyphSearch, TheOrderIsTheFolderThenTheNamedOneThenTheInstalledOnes) {
  const std::vector<std::string> plain = glyph::GlyphSearchOrder("phrases");
  ASSERT_GE(plain.size(), 1u);
  EXPECT_EQ(plain[0], "phrases");
  setenv(phrase::kGlyphFolderVariable, "../named", 1);
  const std::vector<std::string> named = glyph::GlyphSearchOrder();
  ASSERT_EQ(named.size(), plain.size() + 1);
  EXPECT_EQ(named[0], "");
  EXPECT_EQ(named[1], "../named");
  setenv(phrase::kGlyphFolderVariable, "", 1);  // set but empty: not a folder
  EXPECT_EQ(glyph::GlyphSearchOrder("phrases"), plain);
}

TEST_F(GlyphSearch, TheZoomTakesTheNamedFolderOverEmptyGlyphFilesHere) {
  Holding("named", "BLOCK    ");
  setenv(phrase::kGlyphFolderVariable, "named", 1);
  EXPECT_EQ(phrase::GlyphFolderForSet(kit, "BLOCK    "), "named");
  zoom_test::WriteGlyphFiles(kit, "SET",
                             {});  // empty files here, as starting KESTOVA once makes them
  EXPECT_EQ(phrase::GlyphFolderForSet(kit, "BLOCK    "), "named");
  EXPECT_EQ(phrase::GlyphFolderForSet(kit, "MISSING  "), "");
  EXPECT_EQ(phrase::InFolder("", "KESTOVA.I3"), "KESTOVA.I3");
  EXPECT_EQ(phrase::InFolder("named", "KESTOVA.I3"), "named/KESTOVA.I3");
}

}  // namespace

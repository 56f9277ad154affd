// Zipped fonts: the first entry of a zip archive, stored or deflated, sizes in the header or in
// a data descriptor; damaged archives are errors.
#include <gtest/gtest.h>

#include "tests/tools/glyphfont/test_support.h"
#include "tools/glyphfont/figlet.h"
#include "tools/glyphfont/zip_reader.h"

namespace glyphfont {
namespace {

using glyphfont_test::MakeFont;
using glyphfont_test::MakeZip;

TEST(ZippedFont, ReadsAsThePlainFontWhicheverWayItIsPacked) {
  const std::string font = MakeFont("flf2a$ 2 2 8 -1 0", 2, {{'A', {"/\\@", "||@@"}}});
  GlyphFont plain;
  ImportReport report;
  std::string error;
  ASSERT_TRUE(ImportFiglet(font, &plain, &report, &error)) << error;
  for (bool deflated : {false, true}) {
    for (int layout = 0; layout < 3; ++layout) {  // sizes in the header, after the data, zip64
      const std::string zip = MakeZip("font.flf", font, deflated, layout == 1, layout == 2);
      std::string contents;
      ASSERT_TRUE(UnzipFirstEntry(zip, &contents, &error)) << error;
      EXPECT_EQ(contents, font);
      GlyphFont zipped;
      ASSERT_TRUE(ImportFiglet(zip, &zipped, &report, &error)) << error;
      EXPECT_EQ(zipped.glyphs.size(), plain.glyphs.size());
      EXPECT_EQ(zipped.glyphs.at('A').rows, plain.glyphs.at('A').rows);
    }
  }
}

TEST(ZippedFont, DamagedArchivesAreErrors) {
  const std::string font = MakeFont("flf2a$ 1 1 8 -1 0", 1, {});
  const std::string deflated = MakeZip("f.flf", font, true);
  const std::string stored = MakeZip("f.flf", font, false);
  const size_t data = 30 + 5;  // local header and the name
  std::string short_zip64 = MakeZip("f.flf", font, true, false, true);
  short_zip64[30 + 5 + 2] = 8;  // the extra field holds one size where two are marked
  std::string flipped = stored;
  flipped[data + 100] ^= 1;
  std::string garbled = deflated;
  for (size_t i = data; i < data + 40; ++i) garbled[i] = '\xFF';
  std::string encrypted = deflated;
  encrypted[6] |= 1;
  std::string other_method = stored;
  other_method[8] = 12;  // bzip2
  struct Case {
    std::string archive;
    std::string message;
  } cases[] = {
      {flipped, "CRC-32"},
      {garbled, "damaged"},
      {deflated.substr(0, deflated.size() / 2), "ends inside"},
      {encrypted, "encrypted"},
      {other_method, "neither stored nor deflated"},
      {std::string("PK\3\4", 4), "no local file header"},
      {short_zip64, "zip64"},
  };
  for (const Case& c : cases) {
    std::string contents, error;
    EXPECT_FALSE(UnzipFirstEntry(c.archive, &contents, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    GlyphFont glyphs;
    ImportReport report;
    EXPECT_FALSE(ImportFiglet(c.archive, &glyphs, &report, &error));
  }
}

}  // namespace
}  // namespace glyphfont

// The zoom over real fonts, made by the glyphfont tool: the bundled block font draws every
// printable character, and each of Debian's FIGlet and TOIlet fonts of 9 rows or fewer draws
// "Hello, World!" — or glyphfont's missing check names exactly the characters it lacks; a UTF-8
// phrase file zooms as its text in code page 437 bytes does, in a test font and the bundled one.
// Whole TELVARIN sessions on the in-memory console; every zoom is stopped by a key scheduled on
// the virtual clock for the moment its texts have been drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "forms/program.h"
#include "phrase/phrase_form.h"
#include "phrase/phrase_program.h"
#include "phrase/telvarin.h"
#include "tests/forms/session_fixture.h"
#include "tests/phrase/zoom_fixture.h"
#include "tools/glyphfont/figlet.h"
#include "tools/glyphfont/font_source.h"
#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/missing.h"
#include "tools/glyphfont/phrase_files.h"
#include "tools/glyphfont/zip_reader.h"
#include "tools/keycheck/check.h"

namespace zoom_test {
namespace {

using console::F;
using glyphfont::GlyphFont;
using phrase::ZoomEvent;

constexpr console::KeyCode kHome = console::Ext(console::kScanHome);
constexpr int kScrollsPerCharacter = 15 + 4;  // the glyph's columns, then the blank ones
constexpr int kScrollsAfterText = 8;
constexpr uint64_t kMsPerScroll = 50;  // speed 01
// Once a character's last blank column has scrolled in, its glyph stands at columns 60..74.
constexpr int kGlyphColumnAtRest = 60;
constexpr int kFirstZoomRow = 7;
constexpr char kFigletFontDir[] = "/usr/share/figlet";
const std::string kHelloWorld = "Hello, World!";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The characters one zoom step of `text` draws: up to the last non-blank, then one blank.
std::string Drawn(const std::string& text) {
  return glyphfont::LookedUpCharacters(text);
}

std::string SetName(const std::string& name) {
  std::string set_name, error;
  EXPECT_TRUE(glyphfont::SetNameOf(name, &set_name, &error)) << error;
  return set_name;
}

glyphfont::PhraseEntry PhraseOf(const std::string& number, const std::string& set,
                                const std::string& text, const std::string& next = "") {
  return {.number = number,
          .phrase = text,
          .set_name = SetName(set),
          .speed = "01",
          .thru = "",
          .next = next};
}

// A character the zoom drew, as the screen showed it once it had scrolled in whole.
struct Seen {
  int step;  // 1 for the text of the phrase the zoom started on
  std::string number;
  uint8_t character;
  std::array<std::string, glyphfont::kRows> rows;
};

// TELVARIN with the zoom on F1, in a folder that glyph files and phrases are put in by the
// glyphfont tool's own writers before the program starts.
struct FontZoomSession : forms_test::Session {
  FontZoomSession() : Session(phrase::kTelvarin) { phrase::UseZoomForF1(*program, zoom); }

  std::string Folder() const { return folder.path().string(); }

  void Compile(const std::string& set, const GlyphFont& font) {
    glyphfont::CompileReport report;
    std::string error;
    ASSERT_TRUE(glyphfont::CompileGlyphs(Folder(), SetName(set), font, forms_test::kSessionStart,
                                         &report, &error))
        << set << ": " << error;
    ASSERT_EQ(report.added, static_cast<int>(font.glyphs.size())) << set;
  }
  // What `glyphfont missing` reads and finds in the folder.
  std::vector<glyphfont::PhraseProblem> Missing() const {
    std::vector<glyphfont::PhraseEntry> stored;
    std::vector<std::string> keys;
    std::string error;
    EXPECT_TRUE(glyphfont::ReadPhrases(Folder(), &stored, &error)) << error;
    EXPECT_TRUE(glyphfont::ReadGlyphKeys(Folder(), &keys, &error)) << error;
    return glyphfont::FindMissing(stored, std::set<std::string>(keys.begin(), keys.end()),
                                  Folder());
  }
  void AddPhrases(const std::vector<glyphfont::PhraseEntry>& phrases) {
    std::string error;
    ASSERT_TRUE(glyphfont::AddPhrases(Folder(), phrases, forms_test::kSessionStart, &error))
        << error;
  }

  // Gets phrase `number` (as long as every number typed before) onto the form, presses F1 and,
  // once the run's first steps have drawn `texts`, a key; returns every character drawn, each
  // as it stood once scrolled in whole. The key ends the run before the next step draws.
  struct Run {
    std::vector<Seen> seen;
    bool stopped_by_key;  // else it ended before the key arrived: a glyph was missing
  };
  Run Zoom(const std::string& number, const std::vector<std::string>& texts) {
    Key(kHome);
    Type(number);
    EXPECT_TRUE(Pass({console::kEnter}));
    EXPECT_EQ(Message(), forms::kRecordFound) << number;

    std::vector<Seen> seen;
    int step = 0;
    int scrolls = 0;
    std::string drawing;
    zoom.ObserveForTests = [&](ZoomEvent event) {
      if (event == ZoomEvent::kPhraseFetched) {
        ++step;
        scrolls = 0;
        const int end = std::min(zoom.ZoomTextLen + 1, phrase::kZoomTextSize);
        drawing.assign(reinterpret_cast<const char*>(&zoom.ZoomText[1]), end);
        return;
      }
      ++scrolls;
      const int index = scrolls / kScrollsPerCharacter - 1;
      if (scrolls % kScrollsPerCharacter != 0 || index >= static_cast<int>(drawing.size())) return;
      Seen character{
          step, RecordField(phrase::kPhraseNumberField), static_cast<uint8_t>(drawing[index]), {}};
      for (int r = 0; r < glyphfont::kRows; ++r) {
        character.rows[r] =
            Row(kFirstZoomRow + r).substr(kGlyphColumnAtRest - 1, glyphfont::kColumns);
      }
      seen.push_back(character);
    };
    uint64_t scrolls_of_texts = 0;
    for (const std::string& text : texts) {
      scrolls_of_texts += Drawn(text).size() * kScrollsPerCharacter + kScrollsAfterText;
    }
    Key(F(1));
    Key('x', scrolls_of_texts * kMsPerScroll);
    EXPECT_TRUE(Pass()) << "the program goes on after the zoom";
    zoom.ObserveForTests = nullptr;
    EXPECT_FALSE(con.ended);
    const bool stopped_by_key = con.memory.keys.empty();
    con.memory.keys.clear();  // a key left over would be typed into the form
    return {seen, stopped_by_key};
  }

  phrase::ZoomState zoom;
};

// The zoom's steps drew `texts`, one a step, from the phrases `numbers`, every character with its
// glyph in `font`. Each step is compared as "number: characters drawn".
void ExpectDrawnAsGlyphs(const std::vector<Seen>& seen, const std::vector<std::string>& texts,
                         const std::vector<std::string>& numbers, const GlyphFont& font,
                         const std::string& font_name) {
  std::vector<std::string> want, got;
  for (size_t step = 0; step < texts.size(); ++step) {
    want.push_back(numbers[step] + ": " + Drawn(texts[step]));
  }
  for (const Seen& s : seen) {
    if (s.step > static_cast<int>(got.size())) {
      got.resize(s.step);
      got.back() = s.number.substr(0, s.number.find(' ')) + ": ";
    }
    got.back().push_back(static_cast<char>(s.character));
    ASSERT_TRUE(font.glyphs.count(s.character)) << font_name << ": drew code " << +s.character;
    EXPECT_EQ(s.rows, font.glyphs.at(s.character).rows)
        << font_name << ": the glyph of " << glyphfont::DescribeCharacter(s.character)
        << " in step " << s.step;
  }
  EXPECT_EQ(got, want) << font_name;
}

GlyphFont BundledFont() {
  GlyphFont font;
  std::string error;
  EXPECT_TRUE(
      glyphfont::ParseFontSource(ReadBytes(FONT_ZOOM_FONTS_DIR "/block.font"), &font, &error))
      << error;
  return font;
}

TEST(FontZoom, TheBundledFontCompilesCleanAndDrawsEveryPrintableCharacter) {
  const GlyphFont font = BundledFont();
  ASSERT_FALSE(font.glyphs.empty());
  std::string printable;
  for (int c = 32; c <= 126; ++c) {
    printable.push_back(static_cast<char>(c));
    EXPECT_TRUE(font.glyphs.count(c)) << "no glyph for " << glyphfont::DescribeCharacter(c);
  }
  FontZoomSession s;
  s.Compile("BLOCK", font);
  EXPECT_EQ(keycheck::CheckProgramFiles(s.Folder(), keycheck::Program::kKestova),
            std::vector<std::string>{});

  // 95 characters in phrases of 32 (none starts with a slash or a double quote), chained in a
  // ring by Next; the blank comes first, so it is drawn inside a text as well as after each.
  const std::vector<std::string> texts = {printable.substr(0, 32), printable.substr(32, 32),
                                          printable.substr(64)};
  const std::vector<std::string> numbers = {"001", "002", "003"};
  s.AddPhrases({PhraseOf("001", "BLOCK", texts[0], "002"),
                PhraseOf("002", "BLOCK", texts[1], "003"),
                PhraseOf("003", "BLOCK", texts[2], "001")});
  ASSERT_TRUE(s.Start());
  const FontZoomSession::Run run = s.Zoom("001", texts);
  const std::vector<Seen>& seen = run.seen;
  EXPECT_TRUE(run.stopped_by_key);
  EXPECT_EQ(s.Message(), "") << "the run ended on the key, not on a missing glyph";
  ExpectDrawnAsGlyphs(seen, texts, numbers, font, "block.font");

  std::set<uint8_t> drawn;
  for (const Seen& c : seen) drawn.insert(c.character);
  EXPECT_EQ(drawn.size(), 95u);
  // A few glyphs spelled out, so that a fault shared by the compiler and the reader of the
  // source still shows: the block is code page 437's 219.
  const std::string b(2, static_cast<char>(219));
  const auto row_of = [&](uint8_t character, int row) {
    for (const Seen& c : seen) {
      if (c.character == character) return c.rows[row];
    }
    return std::string("not drawn");
  };
  EXPECT_EQ(row_of('!', 0), "      " + b + "       ");
  EXPECT_EQ(row_of('#', 2), "  " + std::string(10, static_cast<char>(219)) + "   ");
  EXPECT_EQ(row_of(' ', 4), std::string(15, ' '));
  EXPECT_EQ(s.Finish(), 0);
}

// Debian's fonts of 9 rows or fewer, imported; `taller` counts those left out.
struct Candidate {
  std::string name;
  GlyphFont glyphs;
  bool zipped = false;
  bool debian = true;
};

std::vector<Candidate> SmallSystemFonts(int* taller) {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kFigletFontDir, error)) {
    const std::string ext = entry.path().extension();
    if (ext == ".flf" || ext == ".tlf") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Candidate> fonts;
  for (const std::string& path : paths) {
    const std::string file = ReadBytes(path);
    Candidate font{.name = std::filesystem::path(path).filename().string(),
                   .glyphs = {},
                   .zipped = glyphfont::LooksZipped(file)};
    std::string bytes = file, message;
    if (font.zipped) {
      EXPECT_TRUE(glyphfont::UnzipFirstEntry(file, &bytes, &message)) << path << ": " << message;
    }
    glyphfont::FigletFont figlet;
    EXPECT_TRUE(glyphfont::ParseFiglet(bytes, &figlet, &message)) << path << ": " << message;
    if (figlet.header.height > glyphfont::kRows) {
      ++*taller;
      continue;
    }
    glyphfont::ImportReport report;
    EXPECT_TRUE(glyphfont::ImportFiglet(file, &font.glyphs, &report, &message))
        << path << ": " << message;
    fonts.push_back(std::move(font));
  }
  return fonts;
}

// The characters of `text` a zoom looks up that `font` has no glyph for, each once.
std::string Lacking(const GlyphFont& font, const std::string& text) {
  std::string lacking;
  for (char c : Drawn(text)) {
    if (!font.glyphs.count(c) && lacking.find(c) == std::string::npos) lacking += c;
  }
  return lacking;
}

TEST(FontZoom, EveryDebianFontOfNineRowsOrFewerZoomsHelloWorldOrNamesWhatItLacks) {
  int taller = 0;
  std::vector<Candidate> fonts = SmallSystemFonts(&taller);
  if (fonts.empty()) GTEST_SKIP() << "no fonts in " << kFigletFontDir << " (run scripts/setup)";
  // And one font of our making that lacks two of the characters, to show what is done then.
  Candidate without{
      .name = fonts[0].name + " without 'o' and ','", .glyphs = fonts[0].glyphs, .debian = false};
  without.glyphs.glyphs.erase('o');
  without.glyphs.glyphs.erase(',');
  fonts.push_back(without);

  // Font i: set "F<i+1>", phrase number 100 + i.
  FontZoomSession s;
  std::vector<glyphfont::PhraseEntry> phrases;
  for (size_t i = 0; i < fonts.size(); ++i) {
    const std::string set = "F" + std::to_string(i + 1);
    s.Compile(set, fonts[i].glyphs);
    phrases.push_back(PhraseOf(zoom_test::Number(std::to_string(100 + i)), set, kHelloWorld));
  }
  s.AddPhrases(phrases);

  // What `glyphfont missing` reads and finds in the folder.
  const std::vector<glyphfont::PhraseProblem> problems = s.Missing();
  std::vector<std::string> reported(fonts.size());
  for (const glyphfont::PhraseProblem& problem : problems) {
    EXPECT_FALSE(problem.file_unreadable);
    reported.at(std::stoi(problem.phrase.number) - 100) = problem.missing;
  }
  EXPECT_EQ(reported.back(), "o,");

  ASSERT_TRUE(s.Start());
  int zoomed = 0, zipped_zoomed = 0;
  std::string lacking_list;
  for (size_t i = 0; i < fonts.size(); ++i) {
    SCOPED_TRACE(fonts[i].name);
    const std::string lacking = Lacking(fonts[i].glyphs, kHelloWorld);
    EXPECT_EQ(reported[i], lacking) << "the characters glyphfont missing names";
    if (!lacking.empty()) {
      if (fonts[i].debian) lacking_list += " " + fonts[i].name + " (" + lacking + ")";
      continue;
    }
    const std::string number = std::to_string(100 + i);
    const FontZoomSession::Run run = s.Zoom(number, {kHelloWorld});
    EXPECT_TRUE(run.stopped_by_key);
    EXPECT_EQ(s.Message(), "") << "the run ended on the key, not on a missing glyph";
    ExpectDrawnAsGlyphs(run.seen, {kHelloWorld}, {number}, fonts[i].glyphs, fonts[i].name);
    ++zoomed;
    zipped_zoomed += fonts[i].zipped;
  }
  EXPECT_EQ(s.Finish(), 0);
  std::cout << "[ fonts    ] zoomed " << zoomed << " of Debian's fonts (" << zipped_zoomed
            << " zipped), " << taller << " taller than 9 rows left out; lacking characters of \""
            << kHelloWorld << "\":" << (lacking_list.empty() ? " none" : lacking_list) << "\n";
  EXPECT_GE(zoomed, 10);
}

// A picture that shows which character it is: its own byte on both diagonals.
glyphfont::Picture PictureShowing(uint8_t character) {
  glyphfont::Picture picture = glyphfont::BlankPicture();
  for (int r = 0; r < glyphfont::kRows; ++r) {
    picture.rows[r][r] = static_cast<char>(character);
    picture.rows[r][glyphfont::kColumns - 1 - r] = static_cast<char>(character);
  }
  return picture;
}

const std::string kLatinUtf8 = "Ça coûte 5 £, naïve Straße ½";
const std::string kLatinCp437 =
    "\x80"
    "a co\x96te 5 \x9C, na\x8Bve Stra\xE1"
    "e \xAB";

// The fonts a UTF-8 phrase file is zoomed with: one whose every glyph shows its own code, so a
// character decoded wrongly cannot pass for another, and the bundled block font as installed.
struct LatinFont {
  const char* name;
  GlyphFont (*make)();
};

GlyphFont FontShowingEachCode() {
  GlyphFont font;
  for (char c : kLatinCp437 + "?") font.glyphs[c] = PictureShowing(c);
  font.glyphs[' '] = glyphfont::BlankPicture();
  return font;
}

class Utf8PhraseFile : public testing::TestWithParam<LatinFont> {};

// A phrase file written on Linux is UTF-8: it zooms as the same text in code page 437 bytes
// does, and a character the page lacks is drawn as "?", which the missing check names.
TEST_P(Utf8PhraseFile, ZoomsAsItsCodePage437Bytes) {
  const GlyphFont font = GetParam().make();
  FontZoomSession s;
  s.Compile("LATIN", font);
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(s.Folder() + "/" + name, std::ios::binary) << bytes;
  };
  write("utf8.txt", kLatinUtf8 + "\r\n");
  write("cp437.txt", kLatinCp437 + "\r\n");
  write("euro.txt", "5 \xE2\x82\xAC\n");  // 5 and the euro sign
  s.AddPhrases({PhraseOf("001", "LATIN", "\"utf8.txt"), PhraseOf("002", "LATIN", "\"cp437.txt"),
                PhraseOf("003", "LATIN", "\"euro.txt")});

  const std::vector<glyphfont::PhraseProblem> problems = s.Missing();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(glyphfont::DescribeProblem(problems[0]),
            "phrase \"003      \" set \"LATIN    \": line 1: U+20AC € is not in code page 437");

  ASSERT_TRUE(s.Start());
  const FontZoomSession::Run from_utf8 = s.Zoom("001", {kLatinCp437});
  const FontZoomSession::Run from_cp437 = s.Zoom("002", {kLatinCp437});
  const FontZoomSession::Run euro = s.Zoom("003", {"5 ?"});
  for (const auto* run : {&from_utf8, &from_cp437, &euro}) {
    EXPECT_TRUE(run->stopped_by_key) << "a glyph was missing: " << s.Message();
  }
  EXPECT_EQ(s.Message(), "") << "no Error Finding Letter";
  ExpectDrawnAsGlyphs(from_utf8.seen, {kLatinCp437}, {"001"}, font, "utf8.txt");
  ExpectDrawnAsGlyphs(from_cp437.seen, {kLatinCp437}, {"002"}, font, "cp437.txt");
  ExpectDrawnAsGlyphs(euro.seen, {"5 ?"}, {"003"}, font, "euro.txt");
  ASSERT_EQ(from_utf8.seen.size(), from_cp437.seen.size());
  for (size_t i = 0; i < from_utf8.seen.size(); ++i) {
    EXPECT_EQ(from_utf8.seen[i].rows, from_cp437.seen[i].rows) << "character " << i;
  }
  EXPECT_EQ(s.Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(FontZoom, Utf8PhraseFile,
                         testing::Values(LatinFont{"FontShowingEachCode", FontShowingEachCode},
                                         LatinFont{"BundledBlockFont", BundledFont}),
                         [](const testing::TestParamInfo<LatinFont>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zoom_test

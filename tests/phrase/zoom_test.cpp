// The zoom on the virtual clock and the in-memory screen: the columns of the big characters,
// the decoration, the speeds, the three endings and the key that stops a run.
#include "phrase/zoom.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "phrase/glyph_search.h"
#include "phrase/text_source.h"
#include "tests/forms/session_fixture.h"
#include "tests/phrase/zoom_fixture.h"

namespace zoom_test {
namespace {

using phrase::ZoomEvent;

constexpr int kScrollsPerStepOfHI = 3 * (15 + 4) + 8;      // H, I, the blank after them, 8 more
const int kLineColors[9] = {4, 14, 2, 1, 15, 3, 4, 2, 1};  // R Y G B W C R G B

// Stored display line k (1..9): 78 times the digit k.
std::array<std::string, 9> DigitLines() {
  std::array<std::string, 9> lines;
  for (int k = 0; k < 9; ++k) lines[k] = std::string(78, char('1' + k));
  return lines;
}

std::vector<uint8_t> ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class Zoom : public ZoomFixture {
 protected:
  void SetUp() override {
    ZoomFixture::SetUp();
    WriteGlyphs("SET", {{'H', PictureOfH()}, {'I', PictureOfI()}, {' ', BlankPicture()}});
  }
  // Rows 7..15 of the screen.
  std::vector<std::string> ZoomArea() const {
    std::vector<std::string> rows;
    for (int row = 7; row <= 15; ++row) rows.push_back(Row(row));
    return rows;
  }
  // Counts the run's events; `on_event` may look at the screen or press a key. A run that goes
  // on far longer than any test needs is a fault: it is stopped by a key and reported.
  void Watch(std::function<void(ZoomEvent)> on_event = {}) {
    zoom.ObserveForTests = [this, on_event, events = 0](ZoomEvent event) mutable {
      (event == ZoomEvent::kScrolled ? scrolls : fetches)++;
      if (on_event) on_event(event);
      if (++events == kRunawayEvents) {
        ADD_FAILURE() << "the run did not stop";
        PressKeyNow();
      }
    };
  }
  // F1. A key scripted far in the future keeps the run going (a console whose script has run
  // out always has a key waiting); it is taken out again afterwards.
  void Zoom1() {
    if (!zoom.ObserveForTests) Watch();
    console::AddKeyAt(con, kGuardAt, 'g');
    phrase::ZoomCommand(zoom, form, Files());
    key_thrown_away = con.memory.keys.size() == 1 && con.memory.keys.back().at_ms == kGuardAt &&
                      !con.memory.exhausted && con.pending_second_code < 0;
    if (!con.memory.keys.empty() && con.memory.keys.back().at_ms == kGuardAt) {
      con.memory.keys.pop_back();
    }
  }
  void PressKeyNow(console::KeyCode key = 'x') { console::AddKeyAt(con, con.memory.now_ms, key); }

  static constexpr uint64_t kGuardAt = 100'000'000;  // virtual ms, beyond every test's run
  static constexpr int kRunawayEvents = 1'000'000;
  bool key_thrown_away = false;  // after Zoom1: the key that stopped the run was read, only it

  int scrolls = 0;
  int fetches = 0;
};

TEST_F(Zoom, HIScrollsInColumnByColumnAndTheStoredLinesComeBackOnTheNextStep) {
  const Phrase hi{.number = "1", .speed = "01", .text = "HI", .lines = DigitLines()};
  AddPhrase(hi);
  PutOnForm(hi);
  std::vector<std::string> after_step1, first_scroll_of_step2, after_step2;
  uint64_t step2_started = 0, step3_started = 0;
  Watch([&](ZoomEvent event) {
    if (event == ZoomEvent::kPhraseFetched && fetches == 2) {
      EXPECT_EQ(scrolls, kScrollsPerStepOfHI);
      after_step1 = ZoomArea();
      for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(console::ColorAt(con, 14, 7 + r), kLineColors[r]) << "row " << 7 + r;
      }
      step2_started = con.memory.now_ms;
      // The step read the record again: the zoom area is its stored lines.
      for (int k = 0; k < 9; ++k) EXPECT_EQ(Field(phrase::kFirstDisplayLineField + k), hi.lines[k]);
    }
    if (event == ZoomEvent::kScrolled && fetches == 2 && first_scroll_of_step2.empty()) {
      first_scroll_of_step2 = ZoomArea();
    }
    if (event == ZoomEvent::kPhraseFetched && fetches == 3) {
      after_step2 = ZoomArea();
      step3_started = con.memory.now_ms;
      PressKeyNow();
    }
  });
  Zoom1();

  const GlyphPicture h = PictureOfH(), i = PictureOfI();
  ASSERT_EQ(after_step1.size(), 9u);
  for (int r = 0; r < 9; ++r) {
    const char d = char('1' + r);
    // Column 1 blanked by the decoration; what is left of the stored line; H from column 14,
    // 4 blank columns, I from column 33; then the blank glyph and the 8 closing columns.
    EXPECT_EQ(after_step1[r],
              " " + std::string(12, d) + h[r] + "    " + i[r] + std::string(33, ' '))
        << "row " << 7 + r;
    // The text vanishes at once: the stored line, one column on, with columns 79 and 80 blank.
    EXPECT_EQ(first_scroll_of_step2[r], " " + std::string(77, d) + "  ") << "row " << 7 + r;
    EXPECT_EQ(after_step2[r], after_step1[r]) << "row " << 7 + r;
  }
  EXPECT_EQ(step3_started - step2_started, kScrollsPerStepOfHI * 50u);
}

TEST_F(Zoom, WithoutABlankGlyphTheRunEndsWithErrorFindingLetterAndTheKeyTheLookUpLeft) {
  WriteGlyphs("SET", {{'H', PictureOfH()}, {'I', PictureOfI()}});
  const struct {
    std::string text;
    std::string key;  // the next greater glyph key, else the one sought
  } cases[] = {{"HI", "SET      H"}, {"HIZ", "SET      Z"}};
  for (const auto& c : cases) {
    const Phrase phrase{.number = c.text, .speed = "00", .text = c.text, .lines = DigitLines()};
    AddPhrase(phrase);
    PutOnForm(phrase);
    Zoom1();
    EXPECT_EQ(form.MessageLine, "Error Finding Letter" + c.key) << c.text;
    EXPECT_EQ(Row(25).substr(1, 30), "Error Finding Letter" + c.key) << c.text;
    // No repaint, nothing restored: the phrase as the run left it, H and I drawn.
    EXPECT_EQ(Field(phrase::kPhraseField).substr(0, c.text.size()), c.text);
    const GlyphPicture h = PictureOfH(), i = PictureOfI();
    for (int r = 0; r < 9; ++r) {
      EXPECT_EQ(Field(phrase::kFirstDisplayLineField + r),
                std::string(39, char('1' + r)) + h[r] + "    " + i[r] + "     ")
          << c.text << " line " << r + 1;
    }
    EXPECT_EQ(Row(2).find("PHRASE NUMBER:"), std::string::npos) << "the labels stay erased";
    EXPECT_EQ(zoom.GlyphData.handle, -1);
  }
}

TEST_F(Zoom, TheDecorationLeavesOnlyTheZoomAreaAndThePhraseInRow2To4) {
  const Phrase hi{.number = "1", .speed = "00", .text = "HI"};
  AddPhrase(hi);
  PutOnForm(hi);
  std::set<int> rows_seen;
  std::set<int> colors_seen;
  int step_scroll = 0;
  Watch([&](ZoomEvent event) {
    if (event == ZoomEvent::kPhraseFetched) {
      step_scroll = 0;
      if (fetches > 60) PressKeyNow();
      return;
    }
    // The decoration follows H's 15 columns and 4 blank ones; look at the next scroll.
    if (++step_scroll != 20) return;
    const std::string phrase_row = std::string(9, ' ') + "HI" + std::string(69, ' ');
    int found = 0;
    for (int row = 1; row <= 25; ++row) {
      if (row >= 7 && row <= 15) {
        EXPECT_EQ(console::CharAt(con, 1, row), ' ');
      } else if (row >= 2 && row <= 4 && Row(row) == phrase_row) {
        found = row;
      } else {
        EXPECT_EQ(Row(row), std::string(80, ' ')) << "row " << row;
      }
    }
    ASSERT_NE(found, 0);
    rows_seen.insert(found);
    colors_seen.insert(console::ColorAt(con, 10, found));
    EXPECT_EQ(form.MessageLine, std::string(79, ' '));
  });
  Zoom1();
  EXPECT_EQ(rows_seen, (std::set<int>{2, 3, 4}));
  for (int color : colors_seen) {
    EXPECT_GE(color, 1);
    EXPECT_LE(color, 8);
  }
  EXPECT_GT(colors_seen.size(), 3u);
}

TEST_F(Zoom, ScrollStepPausesSpeedTimes50MsInItsLow16Bits) {
  PutOnForm({.number = "1", .text = "HI"});
  const struct {
    int32_t speed;
    uint64_t ms;
  } cases[] = {{0, 0}, {1, 50}, {7, 350}, {10, 500}, {99, 4950}, {1311, 14}};
  for (const auto& c : cases) {
    zoom.ZoomSpeed = c.speed;
    const uint64_t before = con.memory.now_ms;
    phrase::ScrollStep(zoom, form);
    EXPECT_EQ(con.memory.now_ms - before, c.ms) << c.speed;
  }
}

TEST_F(Zoom, TheFormsSpeedIsTestedAndABlankOneBecomes01) {
  const struct {
    std::string speed;
    bool runs;
    std::string shown;  // field 4 afterwards
  } cases[] = {{"  ", true, "01"},
               {" 5", true, " 5"},
               {"5 ", false, "5 "},
               {"X1", false, "X1"},
               {"-3", true, "-3"}};
  for (const auto& c : cases) {
    AddPhrase({.number = "1", .speed = "00", .text = "HI"});
    PutOnForm({.number = "1", .speed = c.speed, .next = "5", .text = "HI"});
    scrolls = fetches = 0;
    std::string speed_on_screen;
    Watch([&](ZoomEvent) {
      speed_on_screen = Row(2).substr(39, 2);
      PressKeyNow();
    });
    form.MessageLine.clear();
    Zoom1();
    EXPECT_EQ(fetches > 0, c.runs) << "'" << c.speed << "'";
    EXPECT_EQ(Field(phrase::kSpeedField), c.shown) << "'" << c.speed << "'";
    EXPECT_EQ(zoom.GlyphData.handle, -1) << "'" << c.speed << "'";
    if (c.runs) {
      EXPECT_EQ(speed_on_screen, c.shown);
      EXPECT_EQ(form.MessageLine, std::string(79, ' '));
    } else {
      EXPECT_EQ(form.MessageLine, "Error In Speed - Must Be Numeric");
      EXPECT_EQ(Field(phrase::kNextField), Number("5")) << "no chain was set up";
      EXPECT_EQ(Row(2).substr(39, 2), c.shown);
    }
  }
}

TEST_F(Zoom, TheFormsSpeedPacesTheRunUntilARecordIsRead) {
  const struct {
    Phrase start;
    uint64_t step_ms;
  } cases[] = {
      {{.number = "1", .speed = " 5", .text = "/HI"}, 250},  // never reads a record
      {{.number = "2", .speed = " 5", .text = "HI"}, 350},   // reads its record: " 7"
  };
  AddPhrase({.number = "2", .speed = " 7", .text = "HI"});
  for (const auto& c : cases) {
    PutOnForm(c.start);
    uint64_t last = 0;
    scrolls = 0;
    Watch([&](ZoomEvent event) {
      if (event != ZoomEvent::kScrolled) return;
      if (scrolls > 1) {
        EXPECT_EQ(con.memory.now_ms - last, c.step_ms) << c.start.text;
      }
      last = con.memory.now_ms;
      if (scrolls == 30) PressKeyNow();
    });
    Zoom1();
  }
}

// The key that stops the run is thrown away, and the form shows the start phrase again.
TEST_F(Zoom, AKeyStopsTheRunBeforeTheNextCharacterAndRunsNoCommand) {
  AddPhrase({.number = "1", .speed = "01", .next = "3", .text = "HI", .lines = DigitLines()});
  AddPhrase({.number = "3", .speed = "01", .text = "HI"});
  const console::KeyCode keys[] = {'x', console::kEsc, console::F(2), console::F(1)};
  for (const console::KeyCode key : keys) {
    PutOnForm({.number = "1", .speed = "  ", .next = "5", .text = "HI", .lines = DigitLines()});
    console::AddKeyAt(con, con.memory.now_ms + 5 * 50, key);  // while H scrolls in
    scrolls = fetches = 0;
    Watch();
    Zoom1();
    EXPECT_EQ(scrolls, 15 + 4) << "H and its blank columns, then the key";
    EXPECT_TRUE(key_thrown_away) << key;
    EXPECT_FALSE(con.ended);
    EXPECT_EQ(zoom.GlyphData.handle, -1);
    // The start phrase as StartChain left it, with the blank speed made "01".
    EXPECT_EQ(Field(phrase::kPhraseNumberField), Number("1"));
    EXPECT_EQ(Field(phrase::kNextField), Number("1"));
    EXPECT_EQ(Field(phrase::kSpeedField), "01");
    EXPECT_EQ(Field(phrase::kPromptField).substr(0, 40),
              "Depress ANY Key To STOP    - ESC to Exit");
    EXPECT_EQ(Field(phrase::kFirstDisplayLineField), DigitLines()[0]);
    // The empty form painted again.
    EXPECT_EQ(Row(2).substr(1, 14), "PHRASE NUMBER:");
    EXPECT_EQ(Row(2).substr(16, 9), std::string(9, ' '));
    EXPECT_EQ(form.MessageLine, std::string(79, ' '));
    EXPECT_EQ(form.CurField, 1);
  }
}

TEST_F(Zoom, AKeyDuringTheClosingColumnsIsNoticedAtTheGroupCheck) {
  const Phrase hi{.number = "1", .speed = "01", .text = "HI"};
  AddPhrase(hi);
  PutOnForm(hi);
  phrase::StartChain(zoom, form, Files());
  forms::ShowRecord(form);
  phrase::OpenGlyphFiles(zoom, kit, Field(phrase::kCharacterSetField));
  // The last 8 columns of the only step start after scroll 57.
  console::AddKeyAt(con, 60 * 50, 'x');
  console::AddKeyAt(con, kGuardAt, 'g');
  Watch();
  EXPECT_EQ(phrase::ZoomRun(zoom, form, Files()), phrase::ZoomEnding::kGroupCheck);
  EXPECT_EQ(scrolls, kScrollsPerStepOfHI);
  EXPECT_EQ(Row(25).substr(1, 78), std::string(78, ' '));
  EXPECT_EQ(Field(phrase::kPhraseField).substr(0, 2), "HI");
  phrase::CloseGlyphFiles(zoom, kit);
}

TEST_F(Zoom, APhraseFileThatCannotBeOpenedEndsTheRunWithItsNameOnTheMessageLine) {
  AddPhrase({.number = "1", .text = "HI"});
  PutOnForm({.number = "1", .speed = "01", .text = "\"nofile.txt"});
  Watch();
  Zoom1();
  std::string expected = "nofile.txt" + std::string(30, ' ') + " File Not Found";
  expected.resize(78, ' ');
  EXPECT_EQ(form.MessageLine, expected);
  EXPECT_EQ(Row(25).substr(1, 78), expected);
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(Field(phrase::kPhraseField).substr(0, 11), "\"nofile.txt");
  EXPECT_EQ(Row(3).substr(1, 7), "PHRASE:");
  EXPECT_FALSE(zoom.PhraseFileOpen);
}

TEST_F(Zoom, AFilePhraseDrawsItsLinesAndTheFileIsClosedWhenTheRunEnds) {
  WriteFile("hi.txt", "HI\r\nIH\r\n");
  PutOnForm({.number = "1", .speed = "00", .text = "\"hi.txt"});
  AddPhrase({.number = "1", .speed = "00", .text = "\"hi.txt"});
  std::vector<std::string> texts;
  Watch([&](ZoomEvent event) {
    if (event != ZoomEvent::kPhraseFetched) return;
    texts.emplace_back(reinterpret_cast<const char*>(&zoom.ZoomText[1]), zoom.ZoomTextLen);
    if (fetches == 3) PressKeyNow();
  });
  Zoom1();
  EXPECT_EQ(texts, (std::vector<std::string>{"HI", "IH", "HI"}));
  EXPECT_FALSE(zoom.PhraseFileOpen);
  EXPECT_EQ(zoom.PhraseFile, nullptr);
}

// Runs that draw nothing wait for the key without spinning: on the virtual clock a spinning
// run would never reach the key and the test would not end.
TEST_F(Zoom, ARunThatDrawsNothingWaitsForTheKey) {
  const struct {
    const char* name;
    bool record;
  } cases[] = {{"no record slot", false}, {"Error Finding Phrase at speed 0", true}};
  for (const auto& c : cases) {
    if (c.record) AddPhrase({.number = "1", .speed = "00", .next = "7", .text = "HI"});
    PutOnForm({.number = "1", .speed = "00", .next = "7", .text = "HI"});
    const uint64_t key_at = con.memory.now_ms + 1000;
    console::AddKeyAt(con, key_at, 'x');
    scrolls = fetches = 0;
    Watch();
    Zoom1();
    EXPECT_EQ(con.memory.now_ms, key_at) << c.name;
    EXPECT_TRUE(key_thrown_away) << c.name;
    if (c.record) {
      EXPECT_GT(fetches, 2) << c.name;
    } else {
      EXPECT_EQ(scrolls, 0) << c.name;
    }
  }
}

// The glyph files are KESTOVA's: a zoom opens them without write access, so that files the
// user may only read serve (root's opens ignore file modes, so the mode is asked of each
// descriptor), and neither writes nor syncs them, its closing included.
TEST_F(Zoom, TheGlyphFilesAreOpenedForReadingOnlyAndLeftAsTheyWere) {
  const std::vector<std::string> glyph_files = {"KESTOVA.DAT", "KESTOVA.I3", "KESTOVA.I4"};
  const struct timespec old_times[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  std::vector<std::vector<uint8_t>> bytes_before;
  for (const std::string& name : glyph_files) {
    // A header filler byte the keyed layer would not write: a close that writes puts it right.
    std::vector<uint8_t> bytes = ReadBytes(name);
    bytes.at(20) = 0x55;
    WriteFile(name, std::string(bytes.begin(), bytes.end()));
    utimensat(AT_FDCWD, name.c_str(), old_times, 0);
    bytes_before.push_back(bytes);
  }
  std::map<int, std::string> open_glyph_files;  // by descriptor
  std::multiset<std::string> opened;
  std::vector<std::string> faults;
  // The observer refers to the locals above: it goes before they do, also on an early return,
  // since the fixture's tear-down still closes files through the seam.
  struct ObserverReset {
    keyed::FileSeam& seam;
    ~ObserverReset() { seam.observer = nullptr; }
  } observer_reset{kit.seam};
  kit.seam.observer = [&](const keyed::SeamEvent& e) {
    const bool glyph_name = e.name.starts_with("KESTOVA");
    if (e.call == keyed::SeamCall::kCreate && glyph_name) faults.push_back(std::string(e.name));
    if (e.call == keyed::SeamCall::kOpen && glyph_name && e.result == 0) {
      open_glyph_files[e.handle] = std::string(e.name);
      opened.insert(std::string(e.name));
      if ((fcntl(e.handle, F_GETFL) & O_ACCMODE) != O_RDONLY)
        faults.push_back(std::string(e.name) + " opened for writing");
    }
    const auto file = open_glyph_files.find(e.handle);
    if (file == open_glyph_files.end()) return;
    if (e.call == keyed::SeamCall::kWrite) faults.push_back(file->second + " written");
    if (e.call == keyed::SeamCall::kSync) faults.push_back(file->second + " synced");
    if (e.call == keyed::SeamCall::kClose) open_glyph_files.erase(file);
  };

  const Phrase hi{.number = "1", .speed = "01", .text = "HI"};
  AddPhrase(hi);
  for (int zoom_count = 1; zoom_count <= 2; ++zoom_count) {
    PutOnForm(hi);
    scrolls = 0;
    Watch([&](ZoomEvent event) {
      if (event == ZoomEvent::kPhraseFetched && fetches % 2 == 0) PressKeyNow();
    });
    Zoom1();
    EXPECT_EQ(scrolls, kScrollsPerStepOfHI) << "zoom " << zoom_count << " drew HI";
  }
  EXPECT_FALSE(con.ended);
  // Each zoom opens the three files, and KESTOVA.I3 once more before them to see that it holds
  // the phrase's character set.
  EXPECT_EQ(opened,
            std::multiset<std::string>({"KESTOVA.DAT", "KESTOVA.DAT", "KESTOVA.I3", "KESTOVA.I3",
                                        "KESTOVA.I3", "KESTOVA.I3", "KESTOVA.I4", "KESTOVA.I4"}));
  EXPECT_TRUE(open_glyph_files.empty()) << "every glyph file closed after its zoom";
  EXPECT_EQ(faults, std::vector<std::string>{});
  for (size_t i = 0; i < glyph_files.size(); ++i) {
    struct stat st {};
    ASSERT_EQ(stat(glyph_files[i].c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, old_times[1].tv_sec) << glyph_files[i];
    EXPECT_EQ(ReadBytes(glyph_files[i]), bytes_before[i]) << glyph_files[i];
  }
}

// Missing glyph files: the opens are not looked at. An index that failed to open finds
// nothing, and a file that failed to open ends the program through the keyed-file layer's
// report of 103 where it is first used: the record file at the read of the first glyph or at
// its close, an index at its close. The report names the file.
struct MissingGlyphCase {
  const char* what;
  std::vector<std::string> removed;
  std::string named;  // the "File:" line of the report
  int32_t record;     // its "Record:" line
  friend void PrintTo(const MissingGlyphCase& c, std::ostream* out) { *out << c.what; }
};

class MissingGlyphFile : public Zoom, public testing::WithParamInterface<MissingGlyphCase> {};

TEST_P(MissingGlyphFile, EndsTheProgramThroughTheFatalReportNamingTheFile) {
  const MissingGlyphCase& c = GetParam();
  for (const std::string& name : c.removed) std::filesystem::remove(name);
  const Phrase hi{.number = "1", .speed = "00", .text = "HI"};
  AddPhrase(hi);
  PutOnForm(hi);
  Watch([&](ZoomEvent event) {
    if (event == ZoomEvent::kPhraseFetched && fetches == 2) PressKeyNow();
  });
  Zoom1();
  EXPECT_TRUE(con.ended);
  EXPECT_EQ(kit.last_error, keyed::kErrorNotOpen);
  EXPECT_TRUE(forms_test::ErrorReportNames(c.named, c.record));
}

// The glyphs are written blank, H, I: H is record 2.
INSTANTIATE_TEST_SUITE_P(
    Zoom, MissingGlyphFile,
    testing::Values(
        MissingGlyphCase{"all three, the record file closed first",
                         {"KESTOVA.DAT", "KESTOVA.I3", "KESTOVA.I4"},
                         "KESTOVA.DAT",
                         0},
        MissingGlyphCase{"the record file, at the read of H", {"KESTOVA.DAT"}, "KESTOVA.DAT", 2},
        MissingGlyphCase{"the glyph index: nothing found", {"KESTOVA.I3"}, "KESTOVA.I3", 0},
        MissingGlyphCase{"the unused index, at its close", {"KESTOVA.I4"}, "KESTOVA.I4", 0}),
    [](const testing::TestParamInfo<MissingGlyphCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c && *c != ','; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// A folder without glyph files of the phrase's set zooms with those of the folder the
// environment names: one named as it stands, and one whose path is too long for a file name
// of the keyed-file layer.
class GlyphsElsewhere : public Zoom, public testing::WithParamInterface<bool> {};

TEST_P(GlyphsElsewhere, WithoutGlyphFilesHereTheNamedFoldersServe) {
  const std::string folder =
      GetParam() ? (std::filesystem::current_path() / std::string(70, 'g')).string() : "elsewhere";
  std::filesystem::create_directory(folder);
  for (const char* name : {"KESTOVA.DAT", "KESTOVA.I3", "KESTOVA.I4"}) {
    std::filesystem::rename(name, folder + "/" + name);
  }
  // With the short name, glyph files are left here too, holding no glyph, as KESTOVA leaves
  // them once started here to look: they hold no glyph of the set, so they are passed over.
  const bool empty_files_here = !GetParam();
  if (empty_files_here) WriteGlyphs("SET", {});
  setenv(phrase::kGlyphFolderVariable, folder.c_str(), 1);
  const std::string set = zoom_test::Phrase{}.charset + std::string(6, ' ');
  EXPECT_LE(phrase::InFolder(phrase::GlyphFolderForSet(kit, set), "KESTOVA.DAT").size(),
            static_cast<size_t>(keyed::kMaxNameLength));
  const Phrase hi{.number = "1", .speed = "00", .text = "HI"};
  AddPhrase(hi);
  PutOnForm(hi);
  std::vector<std::string> after_step1;
  Watch([&](ZoomEvent event) {
    if (event == ZoomEvent::kPhraseFetched && fetches == 2) {
      after_step1 = ZoomArea();
      PressKeyNow();
    }
  });
  Zoom1();
  unsetenv(phrase::kGlyphFolderVariable);
  EXPECT_FALSE(con.ended);
  EXPECT_EQ(form.MessageLine.find("Error"), std::string::npos) << form.MessageLine;
  ASSERT_EQ(after_step1.size(), 9u);
  EXPECT_NE(after_step1[0].find("H1abcdefghijklm"), std::string::npos) << after_step1[0];
  EXPECT_EQ(std::filesystem::exists("KESTOVA.DAT"), empty_files_here);
}

INSTANTIATE_TEST_SUITE_P(Zoom, GlyphsElsewhere, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ALongPath" : "ARelativePath";
                         });

}  // namespace
}  // namespace zoom_test

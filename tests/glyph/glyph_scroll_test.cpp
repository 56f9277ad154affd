// The glyph preview of F1 on the virtual clock: the speed prompt, the pauses, the walk round
// "KESTOVA.I3", and the stop on a key.
#include "glyph/glyph_scroll.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "forms/program.h"
#include "tests/glyph/kestova_session.h"

namespace {

using console::F;
using glyph_test::Kestova;
using glyph_test::KeyOf;

// One pass of the main loop that presses F1, types `typed` and Enter at the prompt, and then
// presses `stop`, which arrives `stop_after_ms` after the Enter. The preview looks at the
// keyboard after each pause and step, so with a pause p a key at k * p stops it after k steps.
bool Preview(Kestova& s, std::string_view typed, uint64_t stop_after_ms,
             console::KeyCode stop = 'x') {
  s.Key(F(1));
  s.Type(typed);
  s.Key(console::kEnter);
  s.Key(stop, stop_after_ms);
  return s.Pass();
}

// A session with the glyphs 1, 2 and 3 of set AB, in that order in "KESTOVA.I3".
void AddThree(Kestova& s) {
  for (char c : {'3', '1', '2'})
    ASSERT_EQ(s.Add("AB", c, {std::string(15, c)}), "Record Has Been Added");
}

TEST(GlyphScroll, TheTypedSpeedGivesThePause) {
  const struct {
    const char* typed;
    const char* shown;  // written back over what was typed
    unsigned pause_ms;
  } cases[] = {
      {"5", "5", 1500},         {"99", "10", 3000}, {"abc", "1", 300},
      {"", "1", 300},           {"5 ", "1", 300},   {"0", "0", 0},
      {"-1", "-1", 65236},      {" +3", "3", 900},  {"$A", "10", 3000},
      {"2147483648", "1", 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    Kestova s;
    ASSERT_TRUE(s.Start());
    ASSERT_EQ(s.Add("AB", 'A'), "Record Has Been Added");

    // The prompt stage on its own, to see what it writes.
    console::TextColor(s.con, 3);
    s.Type(c.typed);
    s.Key(console::kEnter);
    glyph::AskSpeed(*s.program);
    EXPECT_EQ(s.Row(2).substr(29, 14), "SPEED (1-10): ");
    EXPECT_EQ(console::ColorAt(s.con, 30, 2), 3);  // in the colour it found
    EXPECT_EQ(s.Row(2).substr(43, std::string_view(c.shown).size()), c.shown);
    EXPECT_EQ(s.Row(25).substr(0, 23), "Depress Any Key To Stop");
    EXPECT_EQ(s.form().MessageLine, "Depress Any Key To Stop");

    // The whole command: a key 1 ms after the Enter is seen after the first pause.
    const uint64_t delayed = s.con.memory.delayed_ms;
    Preview(s, c.typed, 1);
    EXPECT_EQ(s.con.memory.delayed_ms - delayed, c.pause_ms);
  }
}

TEST(GlyphScroll, ShowsEveryGlyphInTurnAndKeepsTheLastForOneStepBeforeStartingAgain) {
  // Stopped after k steps of 300 ms, the form shows these glyphs.
  const char expected[] = {'1', '2', '3', '3', '1'};
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE("steps " + std::to_string(k));
    Kestova s;
    ASSERT_TRUE(s.Start());
    AddThree(s);
    EXPECT_TRUE(Preview(s, "1", 300 * k));
    EXPECT_EQ(s.Current(), KeyOf("AB", expected[k - 1]));
    EXPECT_EQ(s.ScreenField(glyph::kCharacterField), std::string(1, expected[k - 1]));
    EXPECT_EQ(s.ScreenField(glyph::kFirstGridRowField), std::string(15, expected[k - 1]));
    // Each glyph shown gets the date and time of its step, as a pass of the main loop does.
    if (k == 5) {
      EXPECT_EQ(s.ScreenField(forms::kTimeField), " 9: 5: 8:80");
      EXPECT_EQ(s.ScreenField(forms::kDateField), "1994/ 3/25");
    }
    // The preview writes no file.
    EXPECT_EQ(s.Finish(), 0);
    EXPECT_TRUE(s.Check().empty());
  }
}

TEST(GlyphScroll, StartsAfterTheEntryTheLastOperationOnTheGlyphIndexLeft) {
  Kestova s;
  ASSERT_TRUE(s.Start());
  AddThree(s);
  ASSERT_EQ(s.Finish(), 0);

  // After start-up: the first glyph.
  s.Restart();
  ASSERT_TRUE(s.Start());
  Preview(s, "1", 300);
  EXPECT_EQ(s.Current(), KeyOf("AB", '1'));
  // Next with the cursor off CHARACTER goes on from the glyph shown.
  s.Key(console::Ext(console::kScanHome));
  s.Pass({F(2)});
  EXPECT_EQ(s.Current(), KeyOf("AB", '2'));

  // After a Get of glyph 2 on CHARACTER SET: glyph 3, then nothing new, then glyph 1.
  s.TypeGlyph("AB", '2');
  s.Key(console::Ext(console::kScanHome));
  s.Pass({console::kEnter});
  ASSERT_EQ(s.Current(), KeyOf("AB", '2'));
  Preview(s, "1", 300);
  EXPECT_EQ(s.Current(), KeyOf("AB", '3'));
  Preview(s, "1", 300);  // the step past the end
  EXPECT_EQ(s.Current(), KeyOf("AB", '3'));
  Preview(s, "1", 300);
  EXPECT_EQ(s.Current(), KeyOf("AB", '1'));
  EXPECT_EQ(s.Finish(), 0);
}

TEST(GlyphScroll, TheStopKeyIsThrownAwayAndRunsNoCommand) {
  Kestova s;
  ASSERT_TRUE(s.Start());
  AddThree(s);
  // F5 stops it: both of its codes are read, List does not run, the form does not scroll.
  EXPECT_TRUE(Preview(s, "1", 300, F(5)));
  EXPECT_EQ(s.Message(), "");
  EXPECT_EQ(s.form().MessageLine, std::string(77, ' '));
  EXPECT_EQ(s.Row(23).substr(1, 35), "Depress  F1 to Scroll - ESC to Exit");
  EXPECT_EQ(s.Current(), KeyOf("AB", '1'));
  // The next pass reads the next key, not F5's second code (63 would be typed as '?').
  s.Pass({console::kEnter});
  for (int row = 1; row <= console::kRows; ++row) {
    EXPECT_EQ(forms::ImageRow(s.form().ScreenImage, row).find('?'), std::string::npos) << row;
  }
  EXPECT_EQ(s.Message(), "Record Found");

  // Esc stops it too, and the program goes on.
  EXPECT_TRUE(Preview(s, "1", 300, console::kEsc));
  EXPECT_FALSE(s.con.ended);
  s.Key(console::Ext(console::kScanHome));
  s.Pass({F(2)});
  EXPECT_EQ(s.Message(), "Next Record Found");
  EXPECT_EQ(s.Finish(), 0);
}

TEST(GlyphScroll, TypingPastSixCharactersLeavesTheRestOnRowTwo) {
  Kestova s;
  ASSERT_TRUE(s.Start());
  AddThree(s);
  Preview(s, "1234567890", 3000);  // speed 10, shown as "10" over "12"
  // Columns 30 to 49 are blanked: the prompt and the first six characters typed.
  EXPECT_EQ(s.Row(2).substr(29, 20), std::string(20, ' '));
  EXPECT_EQ(s.Row(2).substr(49, 5), "7890 ");
  EXPECT_EQ(s.Current(), KeyOf("AB", '1'));
}

TEST(GlyphScroll, AnEmptyIndexWithNoPauseWaitsForTheKeyWithoutChangingTheForm) {
  Kestova s;
  ASSERT_TRUE(s.Start());
  s.TypeGlyph("AB", 'A', {"typed"});
  s.Pass({console::kEnter});  // not found: the form keeps what was typed
  ASSERT_EQ(s.Message(), "Record Not Found");
  const uint64_t start_ms = s.con.memory.now_ms;
  EXPECT_TRUE(Preview(s, "0", 1000));
  EXPECT_EQ(s.con.memory.delayed_ms, 0u);
  EXPECT_GE(s.con.memory.now_ms, start_ms + 1000);  // it waited for the key
  EXPECT_EQ(s.Current(), KeyOf("AB", 'A'));
  EXPECT_EQ(s.ScreenField(glyph::kFirstGridRowField), "typed          ");
}

}  // namespace

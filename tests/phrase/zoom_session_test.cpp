// The zoom inside whole TELVARIN sessions: F1 runs it, a key stops it, and that key does
// nothing else; Esc stops the run without ending the program.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "forms/fatal_report.h"
#include "forms/program.h"
#include "phrase/phrase_form.h"
#include "phrase/phrase_program.h"
#include "phrase/telvarin.h"
#include "tests/forms/session_fixture.h"
#include "tests/phrase/zoom_fixture.h"

namespace zoom_test {
namespace {

using console::F;

std::string Pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

struct ZoomSession : forms_test::Session {
  ZoomSession() : Session(phrase::kTelvarin) { phrase::UseZoomForF1(*program, zoom); }

  // Types phrase 1 ("HI" in set STD, speed 01) from field 3 and adds it.
  void AddHI() {
    Key(console::Ext(console::kScanHome));
    Type(Pad("1", 9) + "01" + Pad("", 9) + Pad("", 9) + Pad("HI", 40) + Pad("STD", 9));
    ASSERT_TRUE(Pass({F(6)}));
    ASSERT_EQ(Message(), forms::kRecordAdded);
  }

  phrase::ZoomState zoom;
};

TEST(ZoomSession, AKeyOrEscStopsTheRunAndDoesNothingElse) {
  ZoomSession s;
  ASSERT_TRUE(s.Start());
  WriteGlyphFiles(s.program->kit, "STD",
                  {{'H', PictureOfH()}, {'I', PictureOfI()}, {' ', BlankPicture()}});
  s.AddHI();

  for (const console::KeyCode stop : {console::KeyCode{'x'}, console::KeyCode{console::kEsc}}) {
    int scrolls = 0;
    std::string zoom_row_10;
    s.zoom.ObserveForTests = [&](phrase::ZoomEvent event) {
      if (event != phrase::ZoomEvent::kScrolled) return;
      if (++scrolls == 40) zoom_row_10 = s.Row(10);
    };
    s.Key(F(1));
    s.Key(stop, 3000);  // during the first text: 50 ms a column
    ASSERT_TRUE(s.Pass()) << "the program goes on after the zoom";
    EXPECT_FALSE(s.con.ended);
    EXPECT_GT(scrolls, 40);
    EXPECT_EQ(zoom_row_10.substr(1, 78).find("H4abcdefghijklm    I4nopqrstuvwxyz"), 37u);
    EXPECT_EQ(s.Message(), "");
    EXPECT_TRUE(s.con.memory.keys.empty()) << "the key that stopped the run was read";
    // The stop key reached no field: Enter on the phrase number finds phrase 1 again.
    ASSERT_TRUE(s.Pass({console::kEnter}));
    EXPECT_EQ(s.Message(), forms::kRecordFound);
    EXPECT_EQ(s.ScreenField(phrase::kPhraseNumberField), Pad("1", 9));
  }
  EXPECT_EQ(s.Finish(), 0);
}

// F1 in a folder without glyph files ends in a fatal error; a key already waiting then (typed
// right after F1) does not answer the error's box: the box stays until a key pressed after it
// was drawn, so it is always seen.
TEST(ZoomSession, WithoutGlyphFilesTheErrorBoxWaitsForAKeyPressedAfterIt) {
  ZoomSession s;
  ASSERT_TRUE(s.Start());
  s.AddHI();
  s.Key(F(1));
  s.Key('x');
  s.Key(console::kEnter, 60000);
  EXPECT_FALSE(s.Pass());
  EXPECT_TRUE(s.con.ended);
  EXPECT_EQ(s.con.exit_code, forms::kExitFatal);
  EXPECT_EQ(s.program->kit.last_error, keyed::kErrorNotOpen);
  EXPECT_GE(s.con.memory.now_ms, 60000u) << "the waiting key answered the box";
  EXPECT_TRUE(s.con.memory.keys.empty());
  EXPECT_NE(s.Row(18).find(" Keyed File Error "), std::string::npos) << s.Row(18);
  EXPECT_EQ(s.Stop(), forms::kExitFatal);
}

}  // namespace
}  // namespace zoom_test

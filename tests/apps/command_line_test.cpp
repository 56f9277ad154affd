// The command lines of telvarin and kestova, and telvarin started with --zoom N: whole runs on
// the in-memory console over the bundled font compiled by glyphfont.
#include "apps/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/telvarin_run.h"
#include "console/console.h"
#include "forms/program.h"
#include "phrase/phrase_form.h"
#include "phrase/telvarin.h"
#include "project_version.h"
#include "tests/forms/session_fixture.h"
#include "tools/glyphfont/cli.h"

namespace {

using apps::Action;
using apps::Which;

// Table test of the plain start-up arguments: every row goes through ParseCommandLine and its
// result through AnswerOf, so the parsed action, the printed texts and the exit status are checked
// together. Run, help and version expect status 0, a usage error 2.
TEST(CommandLine, EachArgumentGivesItsActionAndStatus) {
  struct Case {
    Which which;
    std::vector<std::string> args;
    Action action;
    int status;
    // Also the source of the expected zoom flag, which must be set exactly when this is not empty.
    // The row "--zoom 1 --help" therefore demands that the number taken before the help option is
    // dropped again.
    std::string zoom_number;  // with Action::kRun: "" no zoom
  } cases[] = {
      {Which::kTelvarin, {}, Action::kRun, 0, ""},
      {Which::kKestova, {}, Action::kRun, 0, ""},
      {Which::kTelvarin, {"--help"}, Action::kHelp, 0, ""},
      {Which::kKestova, {"--help"}, Action::kHelp, 0, ""},
      {Which::kTelvarin, {"--version"}, Action::kVersion, 0, ""},
      {Which::kKestova, {"--version"}, Action::kVersion, 0, ""},
      {Which::kTelvarin, {"--zoom", "1"}, Action::kRun, 0, "1"},
      {Which::kTelvarin, {"--zoom=12"}, Action::kRun, 0, "12"},
      {Which::kTelvarin, {"--zoom", " 7"}, Action::kRun, 0, " 7"},  // typed after a blank
      {Which::kTelvarin, {"--zoom", "123456789"}, Action::kRun, 0, "123456789"},
      {Which::kTelvarin, {"--zoom", "1", "--zoom", "2"}, Action::kRun, 0, "2"},
      {Which::kTelvarin, {"--zoom", "1", "--help"}, Action::kHelp, 0, ""},
      {Which::kTelvarin, {"--help", "--bogus"}, Action::kHelp, 0, ""},  // the first decides
      {Which::kTelvarin, {"--bogus", "--help"}, Action::kUsageError, 2, ""},
      {Which::kTelvarin, {"--zoom"}, Action::kUsageError, 2, ""},
      {Which::kTelvarin, {"--zoom", ""}, Action::kUsageError, 2, ""},
      {Which::kTelvarin, {"--zoom=1234567890"}, Action::kUsageError, 2, ""},
      {Which::kTelvarin, {"--zoom", "a\tb"}, Action::kUsageError, 2, ""},
      {Which::kTelvarin, {"-h"}, Action::kHelp, 0, ""},
      {Which::kKestova, {"-h"}, Action::kHelp, 0, ""},
      {Which::kTelvarin, {"-V"}, Action::kVersion, 0, ""},
      {Which::kKestova, {"-V"}, Action::kVersion, 0, ""},
      {Which::kTelvarin, {"-v"}, Action::kUsageError, 2, ""},
      {Which::kTelvarin, {"-x"}, Action::kUsageError, 2, ""},
      {Which::kTelvarin, {"TELVARIN.DAT"}, Action::kUsageError, 2, ""},
      {Which::kTelvarin, {"-"}, Action::kUsageError, 2, ""},
      {Which::kKestova, {"--zoom", "1"}, Action::kUsageError, 2, ""},
      {Which::kKestova, {"extra"}, Action::kUsageError, 2, ""},
  };
  for (const Case& c : cases) {
    // Serves as trace text and as the source of the program name: "telvarin [--zoom] [1]" cut at
    // its first blank gives "telvarin". Without arguments there is no blank, find returns npos and
    // substr keeps the whole text.
    std::string shown = c.which == Which::kTelvarin ? "telvarin" : "kestova";
    for (const std::string& arg : c.args) shown += " [" + arg + "]";
    SCOPED_TRACE(shown);
    const apps::CommandLine line = apps::ParseCommandLine(c.which, c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.zoom, !c.zoom_number.empty());
    EXPECT_EQ(line.zoom_number, c.zoom_number);
    const apps::Answer answer = apps::AnswerOf(c.which, line);
    EXPECT_EQ(answer.exit_status, c.status);
    switch (c.action) {
      case Action::kRun:
        EXPECT_EQ(answer.out + answer.err, "");
        // Joining the two texts checks with one comparison that a normal start prints on neither
        // stream.
        break;
      case Action::kHelp:
        EXPECT_EQ(answer.out, apps::UsageText(c.which));
        EXPECT_EQ(answer.err, "");
        break;
      case Action::kVersion:
        EXPECT_EQ(answer.out, shown.substr(0, shown.find(' ')) + " " + kProjectVersion + "\n");
        EXPECT_EQ(answer.err, "");
        break;
      case Action::kUsageError:
        EXPECT_EQ(answer.out, "");
        // The message must open with the program's name and a colon; the usage text may follow
        // anywhere after it, so the wording between them is free here.
        EXPECT_TRUE(answer.err.starts_with(shown.substr(0, shown.find(' ')) + ": ")) << answer.err;
        EXPECT_NE(answer.err.find(apps::UsageText(c.which)), std::string::npos);
        break;
    }
  }
}

// Each parsed line is flattened into one string, so a row pins down the options given, the
// defaults of those left out (set BLOCK, speed 1) and the exact error messages. The zoom number is
// not part of the string: "--zoom 1 --record z.cast" and "--record z.cast" expect the same
// summary.
TEST(CommandLine, TheShellZoomsOptionsAndTheirCombinations) {
  // What each line sets, as "say=TEXT file=PATH set=NAME speed=N once follow record=FILE";
  // "error: ..." for a usage error and its message.
  const auto summary = [](const apps::CommandLine& line) {
    // An error hides everything else, so the rows say nothing about option values left behind by a
    // failed parse.
    if (line.action == Action::kUsageError) return "error: " + line.error;
    std::string s;
    // Decided by the flag and not by the text, so that "--say=" shows as "say= " and stays
    // distinct from a line without --say.
    if (line.say) s += "say=" + line.say_text + " ";
    if (line.file) s += "file=" + line.file_path + " ";
    s += "set=" + line.set + " speed=" + std::to_string(line.speed);
    if (line.once) s += " once";
    if (line.follow) s += " follow";
    if (!line.record_path.empty()) s += " record=" + line.record_path;
    return s;
  };
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"--say", "Hi there"}, "say=Hi there set=BLOCK speed=1"},
      {{"--say="}, "say= set=BLOCK speed=1"},
      {{"--say", "--file"}, "say=--file set=BLOCK speed=1"},  // a value may look like an option
      {{"--file", "-", "--set", "VGA8", "--speed=0"}, "file=- set=VGA8 speed=0"},
      {{"--file=log", "--follow", "--speed", "99"}, "file=log set=BLOCK speed=99 follow"},
      {{"--file", "a.txt", "--once", "--record", "z.cast"},
       "file=a.txt set=BLOCK speed=1 once record=z.cast"},
      {{"--record=z.cast"}, "set=BLOCK speed=1 record=z.cast"},
      {{"--zoom", "1", "--record", "z.cast"}, "set=BLOCK speed=1 record=z.cast"},
      {{"--say", "a", "--file", "b"}, "error: --zoom, --say and --file exclude each other"},
      {{"--zoom", "1", "--say", "a"}, "error: --zoom, --say and --file exclude each other"},
      {{"--set", "X"}, "error: --set and --speed go with --say or --file"},
      {{"--zoom", "1", "--speed", "2"}, "error: --set and --speed go with --say or --file"},
      {{"--say", "a", "--once"}, "error: --once and --follow go with --file"},
      {{"--file", "a", "--once", "--follow"}, "error: --once and --follow exclude each other"},
      {{"--say", "a", "--speed", "100"}, "error: the speed '100' is not a number from 0 to 99"},
      {{"--say", "a", "--speed", "-1"}, "error: the speed '-1' is not a number from 0 to 99"},
      {{"--say", "a", "--set", "TOOLONGNAME"},
       "error: the character set 'TOOLONGNAME' is not 1 to 9 printable characters"},
      {{"--say", "a", "--set="}, "error: the character set '' is not 1 to 9 printable characters"},
      {{"--file", ""}, "error: --file needs a path, or - for standard input"},
      {{"--say"}, "error: --say needs a value"},
      {{"--once=yes", "--file", "a"}, "error: --once takes no value"},
      {{"--record", ""}, "error: --record needs a file name"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " [" + arg + "]";
    EXPECT_EQ(summary(apps::ParseCommandLine(Which::kTelvarin, c.args)), c.expected) << shown;
  }
  // Only the action is compared, since kestova's wording for a refused option is not fixed by this
  // test.
  for (const char* option : {"--say", "--file", "--record", "--once"}) {
    EXPECT_EQ(apps::ParseCommandLine(Which::kKestova, {option, "x"}).action, Action::kUsageError)
        << "kestova takes no " << option;
  }
}

// Fixes the first line of each program's usage, newline included, and for telvarin that every
// listed option is mentioned somewhere; order and explanations may change freely.
TEST(CommandLine, TheUsageNamesTheOptions) {
  EXPECT_TRUE(apps::UsageText(Which::kTelvarin).starts_with("Usage: telvarin [--zoom N]\n"));
  EXPECT_TRUE(apps::UsageText(Which::kKestova).starts_with("Usage: kestova\n"));
  for (const char* option : {"--say TEXT", "--file PATH", "--once", "--follow", "--set NAME",
                             "--speed N", "--record FILE", "NO_COLOR"}) {
    EXPECT_NE(apps::UsageText(Which::kTelvarin).find(option), std::string::npos) << option;
  }
  // The version rows above compare with this same constant, so an empty version would pass them
  // unnoticed.
  EXPECT_NE(std::string(kProjectVersion), "");
}

// telvarin in a folder holding the bundled font as set BLOCK and phrase 1, "HI".
struct ZoomAtStart : ::testing::Test {
  // The order matters: the phrase text must exist before glyphfont reads it, and the data files
  // before telvarin starts. A failed ASSERT here makes GoogleTest skip the test body, so no test
  // runs on half-built files.
  void SetUp() override {
    // The stream is a temporary, closed at the end of this statement, so the text is complete on
    // disk when glyphfont opens it. The phrase number is padded to its nine characters.
    std::ofstream("phrases.txt") << "glyphfont phrases 1\n1        |01|||BLOCK|HI\n";
    std::ostringstream out, err;
    // The set name must equal the one in the phrase line: glyphs are looked up by set and
    // character, and a mismatch would end the zoom with a missing glyph.
    ASSERT_EQ(glyphfont::RunGlyphfont({"compile", APPS_TEST_FONTS_DIR "/block.font", ".", "BLOCK"},
                                      forms_test::kSessionStart, out, err),
              0)
        << err.str();
    ASSERT_EQ(glyphfont::RunGlyphfont({"phrases", "phrases.txt", "."}, forms_test::kSessionStart,
                                      out, err),
              0)
        << err.str();
    console::MemoryStart(con, forms_test::kSessionStart);
    phrase::TelvarinInit(telvarin, con);
    // Counts painted scroll steps only; fetched phrases are reported through the same observer and
    // must not be counted.
    telvarin.zoom.ObserveForTests = [this](phrase::ZoomEvent event) {
      if (event == phrase::ZoomEvent::kScrolled) ++scrolls;
    };
  }
  // Returns the field at its full length, so expected values carry trailing blanks: "1" is
  // compared as "1" and eight blanks.
  std::string NumberField() const {
    return forms::FieldText(*telvarin.program.form.table, telvarin.program.form.CurrentRecord,
                            phrase::kPhraseNumberField);
  }
  // Goes through the real parser, so these tests cover the way from the argument to the zoom.
  apps::CommandLine Zoom(const std::string& number) {
    return apps::ParseCommandLine(Which::kTelvarin, {"--zoom", number});
  }

  // Members are destroyed in reverse order: telvarin goes first, then the console it was started
  // on, and the folder last.
  forms_test::TempFolder folder;
  console::Console con;
  phrase::Telvarin telvarin;
  int scrolls = 0;
};

TEST_F(ZoomAtStart, ThePhraseIsGotAndZoomedAndTheFormGoesOn) {
  // Must be queued before StartTelvarin, because the zoom runs inside that call and returns only
  // once a key ends it.
  console::AddKeyAt(con, 10'000, 'x');  // stops the zoom after 10 s of virtual time
  ASSERT_TRUE(apps::StartTelvarin(telvarin, Zoom("1")));
  // One showing of "HI" takes 3 x 19 + 8 = 65 steps (two letters and the blank after them, then
  // the closing columns), so more than 100 proves that the phrase came round again. At 50 ms a
  // step, ten seconds leave room for about 200.
  EXPECT_GT(scrolls, 100);
  // Not an exact time: a waiting key is noticed only between characters, so the columns already
  // under way are still scrolled and move the clock on.
  EXPECT_GE(con.memory.now_ms, 10'000u);  // it ran until the key came
  EXPECT_TRUE(con.memory.keys.empty());   // the key that stopped the zoom ran no command
  EXPECT_FALSE(con.memory.exhausted);
  EXPECT_EQ(NumberField(), "1        ");
  // Holds for a message of blanks as well as for an empty one.
  EXPECT_EQ(telvarin.program.form.MessageLine.find_first_not_of(' '), std::string::npos);
  // The form goes on: the next pass takes keys again (Esc once the script is out).
  EXPECT_FALSE(forms::RunPass(telvarin.program));
  EXPECT_EQ(forms::StopProgram(telvarin.program), 0);
}

// Only phrase 1 was stored, so the look-up of 2 fails. StartTelvarin still succeeds, and the form
// stays usable with the message showing.
TEST_F(ZoomAtStart, APhraseThatIsNotThereShowsRecordNotFoundAndNoZoom) {
  ASSERT_TRUE(apps::StartTelvarin(telvarin, Zoom("2")));
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(telvarin.program.form.MessageLine, forms::kRecordNotFound);
  // The line above checks the form's state, this one that the message was also painted on the
  // screen.
  EXPECT_NE(console::RowText(con, 25).find("Record Not Found"), std::string::npos);
  // The number asked for stays in its field, nine characters from index 16 of the row, counted
  // from 0.
  EXPECT_EQ(console::RowText(con, 2).substr(16, 9), "2        ");
  EXPECT_FALSE(con.memory.exhausted);  // nothing but the typed-ahead keys was read
  EXPECT_FALSE(forms::RunPass(telvarin.program));
  EXPECT_EQ(forms::StopProgram(telvarin.program), 0);
}

// The counterpart of the two tests above: a default CommandLine asks for no zoom, so no keys may
// be queued for the form and nothing may scroll.
TEST_F(ZoomAtStart, WithoutZoomNothingIsTypedAhead) {
  ASSERT_TRUE(apps::StartTelvarin(telvarin, apps::CommandLine{}));
  EXPECT_TRUE(con.typed_ahead.empty());
  EXPECT_EQ(scrolls, 0);
  EXPECT_FALSE(forms::RunPass(telvarin.program));
  EXPECT_EQ(forms::StopProgram(telvarin.program), 0);
}

}  // namespace

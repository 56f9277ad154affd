// The zoom from the shell (--say, --file) in-process on the memory console: the same zoom as a
// stored phrase's, its sources (a text, a file, a pipe for standard input, a FIFO, a followed
// file), its endings, and that it creates nothing.
#include "phrase/shell_zoom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "forms/fatal_report.h"
#include "phrase/line_feed.h"
#include "phrase/zoom.h"
#include "tests/phrase/zoom_fixture.h"

namespace {

using phrase::ShellZoom;
using phrase::ZoomEvent;

// The text of a fetched step, trailing blanks cut.
std::string StepText(const phrase::ZoomState& zoom) {
  std::string text(reinterpret_cast<const char*>(&zoom.ZoomText[1]), zoom.ZoomTextLen);
  return text;
}

std::set<std::string> FolderNames() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The memory console answers Esc once its script has run out: a key far ahead keeps a run
// going until a test's own key comes, or the run ends by itself before it.
constexpr uint64_t kFarAheadMs = 1'000'000'000'000;
void StartConsole(console::Console& con) {
  console::MemoryStart(con, console::DateTime{});
  console::AddKeyAt(con, kFarAheadMs, 'z');
}
void KeyNow(console::Console& con) {
  console::AddKeyAt(con, con.memory.now_ms, 'x');
}
// Whether the run ended before the key far ahead, by itself or by a key of the test.
bool EndedBeforeTheFarKey(const console::Console& con) {
  return !con.memory.exhausted && con.memory.keys.size() == 1 &&
         con.memory.keys.front().at_ms == kFarAheadMs;
}

void AppendTo(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::app) << bytes;
}

class ShellZoomTest : public zoom_test::ZoomFixture {
 protected:
  void SetUp() override {
    ZoomFixture::SetUp();
    WriteGlyphs("SET", {{'H', zoom_test::PictureOfH()},
                        {'I', zoom_test::PictureOfI()},
                        {' ', zoom_test::BlankPicture()}});
  }

  // Runs the shell zoom on the fixture's console; `texts` receives each step's text.
  phrase::ShellZoomResult Run(ShellZoom request, std::vector<std::string>* texts = nullptr) {
    request.set = request.set == phrase::kDefaultShellSet ? "SET" : request.set;
    phrase::LineFeed feed;
    phrase::ShellZoomResult ready = phrase::PrepareShellZoom(request, feed);
    if (ready.exit_code != 0) return ready;
    phrase::ZoomState shell;
    shell.ObserveForTests = [&](ZoomEvent event) {
      if (event == ZoomEvent::kPhraseFetched && texts) texts->push_back(StepText(shell));
      if (observe) observe(event, shell);
    };
    return phrase::RunShellZoom(con, request, feed, shell);
  }

  std::function<void(ZoomEvent, phrase::ZoomState&)> observe;
};

// A key once `count` steps' texts have been fetched.
std::function<void(ZoomEvent, phrase::ZoomState&)> KeyAfterSteps(console::Console& con, int count) {
  auto fetched = std::make_shared<int>(0);
  return [&con, count, fetched](ZoomEvent event, phrase::ZoomState&) {
    if (event == ZoomEvent::kPhraseFetched && ++*fetched == count) KeyNow(con);
  };
}

TEST_F(ShellZoomTest, SayDrawsTheZoomOfAStoredPhraseWithTheSameTextStepForStep) {
  // The stored phrase's zoom, from the form, then the same text from the shell: the zoom area
  // and the decoration's row hold the same cells after every scroll step of the first text
  // (two characters and the closing blank, 19 steps each, then 8). The stored plain phrase is
  // read anew for its next step, display lines and all; the shell's text goes on as a slash
  // or a file phrase's does.
  constexpr size_t kFirstTextSteps = 3 * 19 + 8;
  const auto record_steps = [this](phrase::ZoomState& state, std::vector<std::string>* screens) {
    state.ObserveForTests = [this, screens, &state](ZoomEvent event) {
      if (event != ZoomEvent::kScrolled) return;
      std::string screen;
      for (int row = 2; row <= 15; ++row) {
        for (int column = 1; column <= console::kColumns; ++column) {
          screen.push_back(static_cast<char>(console::CharAt(con, column, row)));
          screen.push_back(static_cast<char>(console::ColorAt(con, column, row)));
        }
      }
      screens->push_back(screen);
      if (screens->size() == kFirstTextSteps) KeyNow(con);
    };
  };
  StartConsole(con);
  std::vector<std::string> stored;
  zoom_test::Phrase phrase{.number = "1", .speed = "02", .text = "HI"};
  AddPhrase(phrase);
  PutOnForm(phrase);
  PositionOn(zoom_test::Number("1"));
  forms::SetFieldText(form, phrase::kSpeedField, "02");
  record_steps(zoom, &stored);
  const uint64_t start = con.memory.now_ms;
  phrase::ZoomCommand(zoom, form, Files());

  const uint64_t stored_delays = con.memory.delayed_ms;
  StartConsole(con);  // the same clock, so the same colours
  con.memory.now_ms = start;
  std::vector<std::string> said;
  phrase::LineFeed feed;
  ASSERT_EQ(phrase::PrepareShellZoom({.text = "HI", .set = "SET", .speed = 2}, feed).exit_code, 0);
  phrase::ZoomState shell;
  record_steps(shell, &said);
  const phrase::ShellZoomResult result =
      phrase::RunShellZoom(con, {.text = "HI", .set = "SET", .speed = 2}, feed, shell);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(said.size(), stored.size());
  // Rows 2..6 hold the form until the decoration clears them; from then on all rows agree.
  constexpr size_t kRowBytes = 2 * console::kColumns;
  for (size_t step = 0; step < said.size(); ++step) {
    const size_t from = step < 19 ? 5 * kRowBytes : 0;  // the decoration after 19 steps
    ASSERT_TRUE(said[step].substr(from) == stored[step].substr(from))
        << "the screens differ after scroll step " << step + 1;
  }
  EXPECT_EQ(con.memory.delayed_ms, kFirstTextSteps * 100);  // speed 2: 100 ms a step
  EXPECT_EQ(stored_delays, kFirstTextSteps * 100);
}

TEST_F(ShellZoomTest, EachSourceGivesItsLinesInOrderAndEndsAsAsked) {
  WriteFile("lines.txt", "H\r\nI\rHI\n");
  WriteFile("empty.txt", "");
  struct Case {
    std::string name;
    ShellZoom request;
    int key_after;  // steps before a key; 0: none scripted
    std::vector<std::string> texts;
  } cases[] = {
      {"said", {.text = "IH"}, 3, {"IH", "IH", "IH"}},
      {"a file", {.from_file = true, .file = "lines.txt"}, 5, {"H", "I", "HI", "H", "I"}},
      {"a file once", {.from_file = true, .file = "lines.txt", .once = true}, 0, {"H", "I", "HI"}},
      {"an empty file once", {.from_file = true, .file = "empty.txt", .once = true}, 0, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartConsole(con);
    observe = c.key_after ? KeyAfterSteps(con, c.key_after) : nullptr;
    std::vector<std::string> texts;
    const phrase::ShellZoomResult result = Run(c.request, &texts);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(texts, c.texts);
    EXPECT_TRUE(EndedBeforeTheFarKey(con));
  }
}

TEST_F(ShellZoomTest, StandardInputGivesItsLinesAgainAndKeysComeFromElsewhere) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "HI\nIH", 5), 5);
  close(ends[1]);
  StartConsole(con);
  observe = KeyAfterSteps(con, 4);
  std::vector<std::string> texts;
  const auto result = Run({.from_file = true, .file = "-", .stdin_fd = ends[0]}, &texts);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(texts, (std::vector<std::string>{"HI", "IH", "HI", "IH"}));
  EXPECT_GE(fcntl(ends[0], F_GETFD), 0) << "standard input is not closed";
  EXPECT_EQ(fcntl(ends[0], F_GETFL) & O_NONBLOCK, 0) << "nor left non-blocking";
  close(ends[0]);
}

TEST_F(ShellZoomTest, FollowShowsEachLineAsItArrivesAndWaitsWithoutDrawingBetween) {
  // A followed file and a followed FIFO: a line appended while the zoom waits is the next
  // step; a line without its end yet waits for it.
  ASSERT_EQ(mkfifo("feed", 0600), 0);
  WriteFile("grows.txt", "H\n");
  for (const std::string name : {"grows.txt", "feed"}) {
    SCOPED_TRACE(name);
    StartConsole(con);
    int writer = -1;
    int waits = 0;
    std::vector<std::string> texts;
    const auto add = [&](const std::string& bytes) {
      if (name == "feed") {
        ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      } else {
        AppendTo(name, bytes);
      }
    };
    observe = [&](ZoomEvent event, phrase::ZoomState&) {
      if (event != ZoomEvent::kWaiting) return;
      ++waits;
      if (name == "feed" && writer < 0) writer = open("feed", O_WRONLY | O_NONBLOCK);
      if (name == "feed" && waits == 1) add("H\n");
      if (waits == 3) add("I");     // no line end yet
      if (waits == 5) add("H\nI");  // ends it, and starts another
      if (waits == 7) add("\n");
      if (waits == 9) KeyNow(con);
    };
    const uint64_t before = con.memory.delayed_ms;
    const auto result = Run({.from_file = true, .file = name, .speed = 0, .follow = true}, &texts);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"H", "IH", "I"}));
    EXPECT_EQ(waits, 9);
    EXPECT_EQ(con.memory.delayed_ms, before) << "waits are key waits, not pauses";
    if (writer >= 0) close(writer);
  }
}

TEST_F(ShellZoomTest, EndingsAndTheirStatus) {
  struct Case {
    std::string name;
    ShellZoom request;
    bool end_request;  // as SIGTERM asks the program to end
    int status;
    std::string error;
    std::string row25;  // its start, from column 2
  } cases[] = {
      {"a key", {.text = "HI"}, false, 0, "", ""},
      {"a request to end", {.text = "HI"}, true, 0, "", ""},
      {"a missing glyph",
       {.text = "HX"},
       false,
       1,
       "Error Finding LetterSET      X",
       "Error Finding LetterSET      X"},
      {"a missing file",
       {.from_file = true, .file = "absent.txt"},
       false,
       2,
       "absent.txt: No such file or directory",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartConsole(con);
    console::ClrScr(con);
    con.end_requested = c.end_request ? SIGTERM : 0;
    observe = c.end_request ? nullptr : KeyAfterSteps(con, 2);
    const auto result = Run(c.request);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(console::RowText(con, 25).substr(1, c.row25.size()), c.row25);
    EXPECT_TRUE(c.end_request || EndedBeforeTheFarKey(con));
  }
  con.end_requested = 0;
}

TEST_F(ShellZoomTest, CreatesNothingInTheFolder) {
  WriteFile("lines.txt", "HI\n");
  const std::set<std::string> before = FolderNames();
  for (const ShellZoom& request :
       {ShellZoom{.text = "HI"}, ShellZoom{.from_file = true, .file = "lines.txt", .once = true},
        ShellZoom{.text = "HX"}}) {
    StartConsole(con);
    observe = KeyAfterSteps(con, 2);
    Run(request);
  }
  EXPECT_EQ(FolderNames(), before);
}

TEST(ShellZoomGlyphs, WithoutGlyphFilesNothingStartsAndStatusIs1) {
  const auto old_dir = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "shell_zoom_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  std::filesystem::current_path(pattern);
  const char* named = std::getenv("TELVARIN_GLYPHS");
  const std::string saved = named ? named : "";
  setenv("TELVARIN_GLYPHS", pattern.c_str(), 1);
  phrase::LineFeed feed;
  const phrase::ShellZoomResult result = phrase::PrepareShellZoom({.text = "HI"}, feed);
  if (named)
    setenv("TELVARIN_GLYPHS", saved.c_str(), 1);
  else
    unsetenv("TELVARIN_GLYPHS");
  std::filesystem::current_path(old_dir);
  // The installed glyphs may be found beside the test's build; only where none are is it 1.
  if (result.exit_code != 0) {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.error.find("no glyph files"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_empty(pattern));
  std::filesystem::remove_all(pattern);
}

}  // namespace

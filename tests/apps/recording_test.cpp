// telvarin --record, end to end: the program runs on a pseudo-terminal, zooms a file's line
// once and ends by itself; its recording, played back into a terminal emulator (libvterm),
// shows the zoom's screens in order, each as the in-process zoom of the same line on the memory
// console drew it, characters and colours.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "phrase/line_feed.h"
#include "phrase/shell_zoom.h"
#include "phrase/zoom.h"
#include "tests/forms/session_fixture.h"
#include "tools/glyphfont/cli.h"

namespace {

constexpr int kFirstRow = 7, kLastRow = 15;  // the zoom area
constexpr size_t kBeforeDecoration = 15 + 4 - 1;

// A screen as compared here: the zoom area's characters (as Unicode) and foreground colours,
// the PC's numbers, a blank's colour left out (it cannot be seen).
struct Area {
  std::u32string chars;
  std::vector<int> colours;
  bool operator==(const Area&) const = default;
};

Area AreaOfModel(const console::Console& con) {
  Area area;
  for (int row = kFirstRow; row <= kLastRow; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      const uint8_t ch = console::CharAt(con, column, row);
      area.chars.push_back(console::Cp437ToUnicode(ch));
      area.colours.push_back(ch == ' ' ? -1 : console::ColorAt(con, column, row));
    }
  }
  return area;
}

// The PC's colour of a terminal's indexed one (ANSI order: black red green yellow blue magenta
// cyan white, then the bright ones).
int PcColour(const VTermColor& colour) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return -2;
  constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int index = colour.indexed.idx;
  return index < 16 ? kPcOfAnsi[index & 7] + (index >= 8 ? 8 : 0) : -2;
}

Area AreaOfTerminal(VTermScreen* screen) {
  Area area;
  for (int row = kFirstRow; row <= kLastRow; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, {row - 1, column - 1}, &cell);
      const char32_t ch = cell.chars[0] == 0 ? U' ' : cell.chars[0];
      area.chars.push_back(ch);
      area.colours.push_back(ch == U' ' ? -1 : PcColour(cell.fg));
    }
  }
  return area;
}

// The string of an event line `[t, "o", "..."]`, its JSON escapes undone.
bool EventData(const std::string& line, std::string* data) {
  const size_t start = line.find(", \"o\", \"");
  if (start == std::string::npos || !line.ends_with("\"]")) return false;
  data->clear();
  for (size_t i = start + 8; i + 2 < line.size(); ++i) {
    if (line[i] != '\\') {
      data->push_back(line[i]);
      continue;
    }
    const char e = line[++i];
    switch (e) {
      case 'n':
        data->push_back('\n');
        break;
      case 'r':
        data->push_back('\r');
        break;
      case 't':
        data->push_back('\t');
        break;
      case 'u':
        console::AppendUtf8(*data,
                            static_cast<char32_t>(std::stoi(line.substr(i + 1, 4), nullptr, 16)));
        i += 4;
        break;
      default:
        data->push_back(e);
    }
  }
  return true;
}

TEST(Recording, PlayedBackItShowsTheZoomsScreensStepByStep) {
  const auto old_dir = std::filesystem::current_path();
  std::string dir = (std::filesystem::temp_directory_path() / "recording_XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::filesystem::current_path(dir);
  std::ostringstream out, err;
  ASSERT_EQ(glyphfont::RunGlyphfont({"compile", APPS_TEST_FONTS_DIR "/block.font", ".", "BLOCK"},
                                    forms_test::kSessionStart, out, err),
            0)
      << err.str();
  std::ofstream("sign.txt") << "Hi\n";

  // The screens the zoom draws, one a scroll step, on the memory console.
  std::vector<Area> expected;
  {
    console::Console con;
    console::MemoryStart(con, console::DateTime{});
    console::AddKeyAt(con, 1'000'000'000'000, 'z');
    const phrase::ShellZoom request{
        .from_file = true, .file = "sign.txt", .speed = 0, .once = true};
    phrase::LineFeed feed;
    ASSERT_EQ(phrase::PrepareShellZoom(request, feed).exit_code, 0);
    phrase::ZoomState zoom;
    zoom.ObserveForTests = [&](phrase::ZoomEvent event) {
      if (event == phrase::ZoomEvent::kScrolled) expected.push_back(AreaOfModel(con));
    };
    ASSERT_EQ(phrase::RunShellZoom(con, request, feed, zoom).exit_code, 0);
  }
  ASSERT_EQ(expected.size(), 3u * 19 + 8);

  // The program on a pseudo-terminal of 80 x 25; it ends by itself after the line.
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("NO_COLOR");
    execl(TELVARIN_PROGRAM, "telvarin", "--file", "sign.txt", "--once", "--speed", "0", "--record",
          "zoom.cast", static_cast<char*>(nullptr));
    _exit(127);
  }
  char buffer[4096];
  while (read(master, buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::ifstream cast("zoom.cast");
  std::string line;
  ASSERT_TRUE(std::getline(cast, line));
  EXPECT_TRUE(line.starts_with("{\"version\": 2, \"width\": 80, \"height\": 25, \"timestamp\": "))
      << line;
  EXPECT_TRUE(line.ends_with("\"env\": {\"TERM\": \"xterm-256color\"}}")) << line;

  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  size_t found = 0, events = 0;
  double last_time = 0;
  std::string data;
  while (std::getline(cast, line)) {
    ASSERT_TRUE(EventData(line, &data)) << line;
    const double time = std::stod(line.substr(1));
    EXPECT_GE(time, last_time) << "times only grow";
    last_time = time;
    ++events;
    vterm_input_write(vt, data.data(), data.size());
    // A step that changes nothing on the screen (blanks scrolled over blanks) sends nothing:
    // the screen shown stands for each equal step in a row.
    // The step whose paint the decoration follows (the first character's 19th column) is
    // never shown: the decoration clears column 1 of the area before the next draw.
    const Area shown = AreaOfTerminal(screen);
    if (found == kBeforeDecoration && found + 1 < expected.size() && shown == expected[found + 1]) {
      ++found;
    }
    while (found < expected.size() && shown == expected[found]) ++found;
  }
  vterm_free(vt);
  EXPECT_EQ(found, expected.size()) << "scroll steps found in order among " << events << " events";
  std::filesystem::current_path(old_dir);
  std::filesystem::remove_all(dir);
}

}  // namespace

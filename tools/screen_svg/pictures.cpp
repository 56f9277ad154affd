// screen_pictures: the README's pictures, drawn from the programs themselves. TELVARIN and
// KESTOVA run in-process on the in-memory console (scripted keys, a virtual clock fixed at one
// moment) in a scratch copy of a demo folder, and the screen model is drawn as SVG at three
// moments: TELVARIN's form with phrase 1, its zoom under way, KESTOVA's form with a glyph;
// and the zoom of phrase 1's text as a moving picture, every scroll step a frame.
//
//   screen_pictures DEMO_DIR OUT_DIR   writes OUT_DIR/telvarin.svg, zoom.svg, zoom-moving.svg
//                                      and kestova.svg
//
// Exit status 0, or 1 (with a message) when a program did not show what was asked of it.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "forms/form.h"
#include "forms/program.h"
#include "glyph/kestova.h"
#include "phrase/telvarin.h"
#include "phrase/zoom_state.h"
#include "tools/screen_svg/screen_svg.h"

namespace {

namespace fs = std::filesystem;

// A spring morning, so that the form's date and clock are the same in every picture made.
constexpr console::DateTime kMoment{1994, 4, 12, 10, 30, 0, 0};
// Scroll steps of the zoom before its picture: the big H has reached the left edge.
constexpr int kZoomSteps = 78;
// The glyph KESTOVA shows.
constexpr char kGlyphSet[] = "BLOCK    ";
constexpr char kGlyphCharacter = 'K';

bool Fail(const std::string& message) {
  std::fprintf(stderr, "screen_pictures: %s\n", message.c_str());
  return false;
}

bool Save(const fs::path& path, const console::Screen& screen, bool cursor) {
  std::ofstream out(path, std::ios::binary);
  out << screen_svg::ScreenSvg(screen, {.cursor = cursor});
  out.close();
  return out ? true : Fail("cannot write " + path.string());
}

// The screen as the program shows it while it waits for the next key: a pass ends with the
// command's message, and the next one shows the record with the time of day (not the time it
// was stored at) and puts the cursor on its field.
void AsWaiting(forms::Program& program) {
  const console::DateTime now = console::Now(*program.con);
  forms::SetFieldText(program.form, forms::kDateField, forms::DateText(now));
  forms::SetFieldText(program.form, forms::kTimeField, forms::TimeText(now));
  forms::ShowRecord(program.form);
  const forms::Field& field = forms::FieldOf(*program.form.table, program.form.CurField);
  console::GotoXY(*program.con, field.column, field.row);
}

// The frames as a moving picture; they must come at one pace, as one text's steps do.
bool SaveMoving(const fs::path& path, const std::vector<console::Screen>& frames,
                const std::vector<uint64_t>& times) {
  if (times.size() < 2) return Fail("the zoom drew too few steps for a moving picture");
  const uint64_t step_ms = times[1] - times[0];
  for (size_t i = 1; i < times.size(); ++i) {
    if (times[i] - times[i - 1] != step_ms) return Fail("the zoom's steps do not keep one pace");
  }
  std::string svg, error;
  if (!screen_svg::ZoomAnimationSvg(frames, static_cast<unsigned>(step_ms), &svg, &error)) {
    return Fail("the moving picture: " + error);
  }
  std::ofstream out(path, std::ios::binary);
  out << svg;
  out.close();
  return out ? true : Fail("cannot write " + path.string());
}

bool Shows(const console::Console& con, const std::string& text) {
  for (int row = 1; row <= console::kRows; ++row) {
    if (console::RowText(con, row).find(text) != std::string::npos) return true;
  }
  return false;
}

// Phrase 1 got with Enter, then F1 until the zoom has scrolled kZoomSteps columns.
bool TelvarinPictures(const fs::path& out) {
  auto con = std::make_unique<console::Console>();
  console::MemoryStart(*con, kMoment);
  auto telvarin = std::make_unique<phrase::Telvarin>();
  phrase::TelvarinInit(*telvarin, *con);
  forms::Program& program = telvarin->program;
  if (!forms::StartProgram(program)) return Fail("telvarin ended at its start");

  console::AddKeys(*con, "1");
  console::AddKey(*con, console::kEnter);
  forms::RunPass(program);
  if (!Shows(*con, "Record Found")) return Fail("telvarin found no phrase 1");
  AsWaiting(program);
  if (!Save(out / "telvarin.svg", con->screen, true)) return false;

  int steps = 0;
  int fetched = 0;
  auto zoom_screen = std::make_unique<console::Screen>();
  // The moving picture: every scroll step of the first text, each with its time.
  std::vector<console::Screen> frames;
  std::vector<uint64_t> times;
  telvarin->zoom.ObserveForTests = [&](phrase::ZoomEvent event) {
    if (event == phrase::ZoomEvent::kPhraseFetched && ++fetched == 2) {
      con->memory.keys.front().at_ms = con->memory.now_ms;  // the stop key comes now
    }
    if (event != phrase::ZoomEvent::kScrolled || fetched != 1) return;
    frames.push_back(con->screen);
    times.push_back(con->memory.now_ms);
    if (++steps == kZoomSteps) *zoom_screen = con->screen;
  };
  // The key that stops the zoom, scripted for much later (when the script runs out, the
  // console answers Esc at once) and brought forward once the picture is taken.
  console::AddKey(*con, console::F(1));
  console::AddKey(*con, 'q', 3600 * 1000);
  forms::RunPass(program);
  if (steps < kZoomSteps) return Fail("the zoom stopped after " + std::to_string(steps) + " steps");
  console::AddKey(*con, console::kEsc);
  while (!con->ended && forms::RunPass(program)) {
  }
  forms::StopProgram(program);
  for (int row = 1; row <= console::kRows; ++row) {
    std::string text(console::kColumns, ' ');
    for (int c = 0; c < console::kColumns; ++c) text[c] = zoom_screen->cells[row - 1][c].ch;
    if (text.find("Error Finding") != std::string::npos) return Fail("the zoom found an error");
  }
  if (!Save(out / "zoom.svg", *zoom_screen, false)) return false;
  return SaveMoving(out / "zoom-moving.svg", frames, times);
}

// The glyph typed as its set and character, then got with Enter.
bool KestovaPicture(const fs::path& out) {
  auto con = std::make_unique<console::Console>();
  console::MemoryStart(*con, kMoment);
  auto program = std::make_unique<forms::Program>();
  glyph::KestovaInit(*program, *con);
  if (!forms::StartProgram(*program)) return Fail("kestova ended at its start");
  console::AddKey(*con, console::Ext(console::kScanHome));
  console::AddKeys(*con, std::string(kGlyphSet) + kGlyphCharacter);
  console::AddKey(*con, console::kEnter);
  forms::RunPass(*program);
  if (!Shows(*con, "Record Found")) return Fail("kestova found no glyph to show");
  AsWaiting(*program);
  const bool saved = Save(out / "kestova.svg", con->screen, true);
  console::AddKey(*con, console::kEsc);
  while (!con->ended && forms::RunPass(*program)) {
  }
  forms::StopProgram(*program);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screen_pictures DEMO_DIR OUT_DIR\n");
    return 2;
  }
  std::error_code error;
  const fs::path demo = fs::absolute(argv[1], error);
  const fs::path out = fs::absolute(argv[2], error);
  if (!fs::is_directory(demo) || !fs::is_directory(out)) {
    std::fprintf(stderr, "screen_pictures: %s or %s is no folder\n", argv[1], argv[2]);
    return 2;
  }
  // The programs write to their folder (the date of a Get, the files' headers): a copy.
  std::string pattern = (fs::temp_directory_path() / "screen_pictures_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "screen_pictures: no scratch folder\n");
    return 1;
  }
  const fs::path scratch = pattern;
  fs::copy(demo, scratch, fs::copy_options::recursive, error);
  const fs::path previous = fs::current_path();
  fs::current_path(scratch);
  const bool ok = !error && TelvarinPictures(out) && KestovaPicture(out);
  fs::current_path(previous);
  fs::remove_all(scratch, error);
  return ok ? 0 : 1;
}

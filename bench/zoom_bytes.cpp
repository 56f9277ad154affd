// Bytes sent to the terminal per scroll step of the zoom, measured through a pseudo-terminal.
//
// Two measurements:
//  - a driver on the terminal console paints a form like TELVARIN's (the frame beside rows
//    7..15) and scrolls nine coloured rows of block-font text one column left per step, as
//    ScrollStep does; after every step it marks the output stream, so each step's bytes are
//    counted exactly. Run for several terminal types.
//  - telvarin itself zooms a phrase at speed 1 (one step every 50 ms); its output comes in
//    one burst per step, and the bytes of the bursts are counted.
//
//   zoom_bytes [--steps N] [--seconds S] [--terms T1,T2,...] [--no-telvarin]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/zoom_files.h"
#include "bench/zoom_pty.h"
#include "console/console.h"
#include "tools/glyphfont/font_source.h"
#include "tools/glyphfont/glyph_font.h"

namespace {

// Written straight to the terminal after each step: an application program command, which a
// terminal ignores, and which curses never sends.
constexpr std::string_view kStepMark = "\x1b_zoom-step\x1b\\";

constexpr int kFirstRow = 7;
constexpr int kLineCount = 9;
constexpr int kLineLength = 78;  // columns 2..79
constexpr int kEntry = 77;       // where each glyph column enters (position in the line)
// TELVARIN's display line colours: red, yellow, green, blue, white, cyan, red, green, blue.
constexpr int kLineColours[kLineCount] = {4, 14, 2, 1, 15, 3, 4, 2, 1};
constexpr char kText[] = "HELLO WORLD 0123456789 ";

struct Options {
  int steps = 400;
  int seconds = 5;
  std::vector<std::string> terms = {"xterm-256color", "tmux-256color", "screen", "xterm", "vt220"};
  bool telvarin = true;
  int show = -1;  // print the bytes of this step, made readable
};

bool LoadFont(glyphfont::GlyphFont* font) {
  std::FILE* f = std::fopen(FONT_PATH, "rb");
  if (!f) return false;
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  std::fclose(f);
  std::string error;
  return glyphfont::ParseFontSource(text, font, &error);
}

// The glyph columns of the text, 15 of each character and 4 blank ones after it, in order.
std::vector<std::array<uint8_t, kLineCount>> TextColumns(const glyphfont::GlyphFont& font) {
  std::vector<std::array<uint8_t, kLineCount>> columns;
  for (const char* p = kText; *p; ++p) {
    const auto found = font.glyphs.find(static_cast<uint8_t>(*p));
    const glyphfont::Picture picture =
        found == font.glyphs.end() ? glyphfont::BlankPicture() : found->second;
    for (int j = 0; j < glyphfont::kColumns; ++j) {
      std::array<uint8_t, kLineCount> column;
      for (int r = 0; r < kLineCount; ++r) column[r] = static_cast<uint8_t>(picture.rows[r][j]);
      columns.push_back(column);
    }
    for (int j = 0; j < 4; ++j) columns.push_back({' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '});
  }
  return columns;
}

void MarkStep() {
  ssize_t ignored = write(STDOUT_FILENO, kStepMark.data(), kStepMark.size());
  (void)ignored;
}

// The driver: runs in the child, on its terminal.
int Driver(int steps, const std::vector<std::array<uint8_t, kLineCount>>& columns) {
  console::Console con;
  std::string error;
  if (!console::TerminalStart(con, &error)) {
    std::fprintf(stderr, "zoom_bytes driver: %s\n", error.c_str());
    return 2;
  }
  console::TextColor(con, 1);
  console::ClrScr(con);
  console::WriteAt(con, 30, 1, "TELVARIN");
  console::WriteAt(con, 1, 2, " PHRASE NUMBER: 1         SPEED: 01");
  console::WriteAt(con, 1, 24, " Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add");
  console::TextColor(con, 4);
  for (int row = 2; row < 25; ++row) {
    console::WriteAt(con, 1, row, "\xBA");
    console::WriteAt(con, 79, row, "\xBA");
  }
  std::vector<std::string> lines(kLineCount, std::string(kLineLength, ' '));
  console::Delay(con, 0);
  MarkStep();
  for (int step = 0; step < steps; ++step) {
    const auto& column = columns[static_cast<size_t>(step) % columns.size()];
    for (int r = 0; r < kLineCount; ++r) {
      std::string& line = lines[r];
      line.erase(0, 1);
      line.push_back(' ');
      console::TextColor(con, kLineColours[r]);
      console::WriteAt(con, 2, kFirstRow + r, line);
    }
    console::Delay(con, 0);  // draws
    MarkStep();
    for (int r = 0; r < kLineCount; ++r) lines[r][kEntry - 1] = static_cast<char>(column[r]);
  }
  console::TerminalStop(con);
  return 0;
}

struct StepFigures {
  size_t paint = 0;  // bytes of the first painted form
  std::vector<size_t> steps;
  std::vector<std::string> bytes;  // of each step
};

bool RunDriver(const std::string& term, int steps,
               const std::vector<std::array<uint8_t, kLineCount>>& columns, StepFigures* figures) {
  zoombench::PtyChild child;
  if (!zoombench::SpawnInPty(
          term, "C.UTF-8", "", [&] { return Driver(steps, columns); }, &child)) {
    return false;
  }
  std::string out;
  while (zoombench::ReadSome(child, 1000, &out)) {
  }
  const int status = zoombench::Finish(child, 5000);
  size_t at = 0;
  std::vector<size_t> segments;
  while (true) {
    const size_t mark = out.find(kStepMark, at);
    if (mark == std::string::npos) break;
    segments.push_back(mark - at);
    at = mark + kStepMark.size();
  }
  if (status != 0 || segments.size() != static_cast<size_t>(steps) + 1) {
    std::fprintf(stderr, "zoom_bytes: driver on %s ended with %d after %zu steps\n", term.c_str(),
                 status, segments.size());
    return false;
  }
  figures->paint = segments[0];
  figures->steps.assign(segments.begin() + 1, segments.end());
  at = out.find(kStepMark) + kStepMark.size();
  for (size_t i = 1; i < segments.size(); ++i) {
    figures->bytes.push_back(out.substr(at, segments[i]));
    at += segments[i] + kStepMark.size();
  }
  return true;
}

// Escapes shown as \e, other control bytes as ^X.
std::string Readable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == 27) {
      text += "\\e";
    } else if (c < 32) {
      text += '^';
      text += static_cast<char>(c + 64);
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// telvarin zooming phrase 1 at speed 1: the bytes of each output burst after the zoom began.
bool RunTelvarin(int seconds, std::vector<size_t>* bursts) {
  const std::string dir = zoombench::MakeTempFolder("zoom-bytes");
  std::string error;
  if (dir.empty() || !zoombench::WriteGlyphFiles(dir, FONT_PATH, &error) ||
      !zoombench::WritePhraseFiles(dir, 1, "01", "HELLO WORLD", &error)) {
    std::fprintf(stderr, "zoom_bytes: %s\n", error.c_str());
    zoombench::RemoveFolder(dir);
    return false;
  }
  zoombench::PtyChild child;
  bool ok = zoombench::ExecInPty("xterm-256color", "C.UTF-8", dir, {TELVARIN_PATH}, &child);
  std::string out;
  ok = ok && zoombench::ReadUntil(child, "Ent-Get", 0, 5000, &out);
  if (ok) {
    zoombench::Type(child, "1\r");  // Get phrase 1
    ok = zoombench::ReadUntil(child, "Record Found", 0, 5000, &out);
  }
  if (!ok) std::fprintf(stderr, "zoom_bytes: telvarin showed %s\n", Readable(out).c_str());
  if (ok) {
    zoombench::Type(child, "\x1bOP");       // F1
    zoombench::ReadFor(child, 1500, &out);  // past the first character and its decoration
    // Bursts: output separated by at least 15 ms of silence.
    const uint64_t end = zoombench::NowNs() + static_cast<uint64_t>(seconds) * 1'000'000'000u;
    size_t current = 0;
    while (zoombench::NowNs() < end) {
      std::string got;
      if (!zoombench::ReadSome(child, 15, &got)) break;
      if (got.empty()) {
        if (current) bursts->push_back(current);
        current = 0;
      }
      current += got.size();
    }
    if (bursts->empty())
      std::fprintf(stderr, "zoom_bytes: after F1 telvarin showed %s\n",
                   Readable(out).substr(0, 4000).c_str());
    zoombench::Type(child, "x");
    zoombench::ReadFor(child, 300, &out);
    zoombench::Type(child, "\x1b");
  }
  zoombench::Finish(child, 5000);
  zoombench::RemoveFolder(dir);
  return ok && !bursts->empty();
}

void PrintFigures(const std::string& what, const std::vector<size_t>& steps) {
  std::vector<size_t> sorted = steps;
  std::sort(sorted.begin(), sorted.end());
  size_t total = 0;
  for (size_t s : steps) total += s;
  std::printf("  %-16s %6zu steps   mean %6.1f   median %5zu   p90 %5zu   max %5zu bytes/step\n",
              what.c_str(), steps.size(), static_cast<double>(total) / steps.size(),
              sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10], sorted.back());
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--steps" && has_value) {
      options->steps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--seconds" && has_value) {
      options->seconds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--terms" && has_value) {
      options->terms.clear();
      std::string list = argv[++i];
      size_t at = 0;
      while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) options->terms.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    } else if (arg == "--show" && has_value) {
      options->show = std::atoi(argv[++i]);
    } else if (arg == "--no-telvarin") {
      options->telvarin = false;
    } else {
      std::fprintf(stderr,
                   "usage: zoom_bytes [--steps N] [--seconds S] [--terms T1,T2] [--no-telvarin]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  glyphfont::GlyphFont font;
  if (!LoadFont(&font)) {
    std::fprintf(stderr, "zoom_bytes: cannot read the font %s\n", FONT_PATH);
    return 1;
  }
  const auto columns = TextColumns(font);
  int status = 0;
  std::printf("Scroll steps of nine 78-column rows, UTF-8, goal under 200 bytes a step:\n");
  for (const std::string& term : options.terms) {
    StepFigures figures;
    if (!RunDriver(term, options.steps, columns, &figures)) {
      status = 1;
      continue;
    }
    PrintFigures(term, figures.steps);
    if (options.show == -2) {  // the largest step
      size_t worst = 0;
      for (size_t i = 1; i < figures.steps.size(); ++i)
        if (figures.steps[i] > figures.steps[worst]) worst = i;
      std::printf("    step %zu: %s\n", worst, Readable(figures.bytes[worst]).c_str());
    } else if (options.show >= 0 && options.show < static_cast<int>(figures.bytes.size())) {
      std::printf("    step %d: %s\n", options.show, Readable(figures.bytes[options.show]).c_str());
    }
  }
  if (options.telvarin) {
    std::vector<size_t> bursts;
    if (RunTelvarin(options.seconds, &bursts)) {
      std::printf("telvarin zoom at speed 1, xterm-256color, one burst of output per step:\n");
      PrintFigures("telvarin", bursts);
    } else {
      std::fprintf(stderr, "zoom_bytes: the telvarin zoom could not be measured\n");
      status = 1;
    }
  }
  return status;
}

// A program for the end-to-end test of the terminal's drawing: it scrolls rows as the zoom
// does and changes a few cells at a time, drawing after every step, so that the terminal
// backend shifts rows with delete and insert character and writes cells ahead of curses.
// Afterwards the model is saved and a captured terminal can be compared with it.
//
//   shift_demo run STEPS MODEL   runs on the terminal: STEPS steps, then "DONE" on row 25,
//                                the model written to the file MODEL; a key ends it
//   shift_demo check MODEL utf8|ascii < PANE
//                                compares MODEL with a pane captured with its colours
//                                (tmux capture-pane -e -p -N) from a terminal showing code
//                                page 437 as Unicode or as ASCII stand-ins: characters and
//                                backgrounds everywhere, the foreground of every non-blank
//                                cell, and blanks beyond the 80 x 25 screen; prints the
//                                differences; exit status 0 when none
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/console.h"

namespace {

constexpr int kZoomTop = 7;  // nine rows scrolled as the zoom does, under a fixed right end
constexpr int kZoomRows = 9;
constexpr int kZoomColours[kZoomRows] = {4, 14, 2, 1, 15, 3, 4, 2, 1};
constexpr int kPaintedRow = 17;  // every cell its own colours, the whole row scrolled
constexpr int kInsertRow = 18;   // the left half scrolled, the right half fixed
constexpr int kCounterRow = 20;  // a few cells change at each step

// A cell of the glyph-like columns entering the zoom rows: blocks and blanks, sometimes a
// letter or a box-drawing character.
uint8_t EnteringCell(int step, int row) {
  const unsigned h = static_cast<unsigned>(step * 7 + row * 13 + (step / 5) * 3) % 11;
  if (h < 5) return ' ';
  if (h < 9) return 219;                                        // full block
  return h == 9 ? static_cast<uint8_t>('A' + step % 26) : 186;  // double vertical line
}

void PaintFrame(console::Console& con) {
  console::TextBackground(con, 0);
  console::TextColor(con, 1);
  console::ClrScr(con);
  console::WriteAt(con, 30, 1, "SHIFT DEMO");
  console::TextColor(con, 4);
  for (int row = 2; row < 25; ++row) {
    console::WriteAt(con, 1, row, "\xBA");
    console::WriteAt(con, 79, row, "\xBA");
  }
  console::TextColor(con, 14);
  console::TextBackground(con, 1);
  console::WriteAt(con, 50, kInsertRow, "FIXED RIGHT PART");
  console::TextBackground(con, 0);
}

void Step(console::Console& con, int step, std::vector<std::string>& zoom_lines,
          std::string& painted, std::string& left_half) {
  for (int r = 0; r < kZoomRows; ++r) {
    std::string& line = zoom_lines[r];
    line.erase(0, 1);
    line.push_back(' ');
    console::TextColor(con, kZoomColours[r]);
    console::WriteAt(con, 2, kZoomTop + r, line);
    line[76] = static_cast<char>(EnteringCell(step, r));
  }
  // The painted row: each cell's colours follow from its character, so they move with it.
  painted.erase(0, 1);
  painted.push_back(static_cast<char>('a' + step % 26));
  for (int c = 0; c < 78; ++c) {
    const int k = static_cast<unsigned char>(painted[c]);
    console::TextColor(con, k % 16);
    console::TextBackground(con, k % 3 == 0 ? k % 8 : 0);
    console::WriteAt(con, 2 + c, kPaintedRow, std::string(1, painted[c]));
  }
  console::TextBackground(con, 0);
  left_half.erase(0, 1);
  left_half.push_back(static_cast<char>('0' + step % 10));
  console::TextColor(con, 10);
  console::WriteAt(con, 3, kInsertRow, left_half);
  console::TextColor(con, 15);
  console::TextBackground(con, 1);
  console::WriteAt(con, 10, kCounterRow, "Step " + std::to_string(step));
  console::TextBackground(con, 0);
  console::GotoXY(con, 2 + step % 70, 22);
  console::Delay(con, 0);  // draws
}

bool SaveModel(const console::Console& con, const std::string& path) {
  std::ofstream out(path);
  for (int row = 1; row <= console::kRows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      char cell[8];
      std::snprintf(cell, sizeof cell, "%02x%x%x", console::CharAt(con, column, row),
                    console::ColorAt(con, column, row), console::BackgroundAt(con, column, row));
      out << cell;
    }
    out << '\n';
  }
  return static_cast<bool>(out);
}

int Run(int steps, const std::string& model_path) {
  console::Console con;
  std::string error;
  if (!console::TerminalStart(con, &error)) {
    std::fprintf(stderr, "shift_demo: %s\n", error.c_str());
    return 1;
  }
  PaintFrame(con);
  std::vector<std::string> zoom_lines(kZoomRows, std::string(78, ' '));
  std::string painted;
  for (int c = 0; c < 78; ++c) painted.push_back(static_cast<char>('A' + c % 58));
  std::string left_half(40, '.');
  console::Delay(con, 0);
  for (int step = 0; step < steps; ++step) Step(con, step, zoom_lines, painted, left_half);
  console::TextColor(con, 7);
  console::WriteAt(con, 2, 25, "DONE");
  console::Delay(con, 0);
  if (!SaveModel(con, model_path)) return 1;
  console::ReadKey(con);
  console::EndProgram(con, 0);
  return 0;
}

// --- Reading a captured pane ---------------------------------------------------------------

struct Seen {
  char32_t ch = ' ';
  int fg = 7, bg = 0;  // PC colour numbers
};

// The terminal's colour numbers back to the PC's (blue and red, cyan and yellow swap places).
int PcColour(int terminal) {
  static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPc[terminal & 7] + (terminal >= 8 ? 8 : 0);
}

// Applies one SGR sequence's parameters to the pen.
void ApplySgr(const std::vector<int>& params, int* fg, int* bg, bool* bold, bool* reverse) {
  for (size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    if (p == 0) {
      *fg = -1, *bg = -1, *bold = false, *reverse = false;
    } else if (p == 1) {
      *bold = true;
    } else if (p == 7) {
      *reverse = true;
    } else if (p == 22) {
      *bold = false;
    } else if (p == 27) {
      *reverse = false;
    } else if (p >= 30 && p <= 37) {
      *fg = p - 30;
    } else if (p == 39) {
      *fg = -1;
    } else if (p >= 40 && p <= 47) {
      *bg = p - 40;
    } else if (p == 49) {
      *bg = -1;
    } else if (p >= 90 && p <= 97) {
      *fg = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      *bg = p - 100 + 8;
    } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
      (p == 38 ? *fg : *bg) = params[i + 2];
      i += 2;
    }
  }
}

std::vector<std::vector<Seen>> ReadPane(std::istream& in) {
  std::vector<std::vector<Seen>> rows;
  std::string line;
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
  while (std::getline(in, line)) {
    std::vector<Seen> row;
    for (size_t i = 0; i < line.size();) {
      const unsigned char b = static_cast<unsigned char>(line[i]);
      if (b == 27 && i + 1 < line.size() && line[i + 1] == '[') {
        size_t end = i + 2;
        std::vector<int> params;
        int value = 0;
        bool any = false;
        while (end < line.size() &&
               (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == ';')) {
          if (line[end] == ';') {
            params.push_back(any ? value : 0);
            value = 0;
            any = false;
          } else {
            value = value * 10 + (line[end] - '0');
            any = true;
          }
          ++end;
        }
        params.push_back(any ? value : 0);
        if (end < line.size() && line[end] == 'm') ApplySgr(params, &fg, &bg, &bold, &reverse);
        i = end + 1;
        continue;
      }
      char32_t ch = b;
      int length = 1;
      if (b >= 0xF0) {
        ch = b & 0x07, length = 4;
      } else if (b >= 0xE0) {
        ch = b & 0x0F, length = 3;
      } else if (b >= 0xC0) {
        ch = b & 0x1F, length = 2;
      }
      for (int k = 1; k < length && i + k < line.size(); ++k) {
        ch = (ch << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
      }
      i += length;
      // The default colours are the PC's light grey on black, as the backend assumes.
      Seen seen{ch, fg < 0 ? 7 : PcColour(fg), bg < 0 ? 0 : PcColour(bg)};
      if (bold && seen.fg < 8) seen.fg += 8;  // eight colours: bright is bold
      if (reverse) seen = {ch, seen.bg, seen.fg & 7};
      row.push_back(seen);
    }
    // Trimmed cells: blanks in the default colours.
    if (row.size() < console::kColumns) row.resize(console::kColumns);
    rows.push_back(row);
  }
  if (rows.size() < console::kRows)
    rows.resize(console::kRows, std::vector<Seen>(console::kColumns));
  return rows;
}

int Check(const std::string& model_path, bool utf8) {
  std::ifstream model(model_path);
  const std::vector<std::vector<Seen>> pane = ReadPane(std::cin);
  std::string line;
  int differences = 0;
  for (int row = 0; row < console::kRows && std::getline(model, line); ++row) {
    for (int c = 0; c < console::kColumns && static_cast<size_t>(c * 4 + 4) <= line.size(); ++c) {
      const int ch = std::stoi(line.substr(c * 4, 2), nullptr, 16);
      const int fg = std::stoi(line.substr(c * 4 + 2, 1), nullptr, 16);
      const int bg = std::stoi(line.substr(c * 4 + 3, 1), nullptr, 16);
      const char32_t want = utf8 ? console::Cp437ToUnicode(static_cast<uint8_t>(ch))
                                 : static_cast<unsigned char>(console::Cp437ToAscii(ch));
      const Seen& seen = pane[row][c];
      const bool blank = want == U' ';
      if (seen.ch != want || seen.bg != bg || (!blank && seen.fg != fg)) {
        if (++differences <= 20) {
          std::printf(
              "row %d column %d: want %02x fg %d bg %d, the pane shows U+%04x fg %d bg %d\n",
              row + 1, c + 1, ch, fg, bg, static_cast<unsigned>(seen.ch), seen.fg, seen.bg);
        }
      }
    }
  }
  // A terminal larger than the screen shows nothing beyond it.
  for (size_t row = 0; row < pane.size(); ++row) {
    for (size_t c = row < console::kRows ? console::kColumns : 0; c < pane[row].size(); ++c) {
      if (pane[row][c].ch == U' ') continue;
      if (++differences <= 20) {
        std::printf("row %zu column %zu, beyond the screen: U+%04x\n", row + 1, c + 1,
                    static_cast<unsigned>(pane[row][c].ch));
      }
    }
  }
  if (differences) std::printf("%d cells differ\n", differences);
  return differences == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "run" && argc == 4) return Run(std::atoi(argv[2]), argv[3]);
  if (mode == "check" && argc == 4) return Check(argv[2], std::string(argv[3]) == "utf8");
  std::fprintf(stderr, "usage: shift_demo run STEPS MODEL | check MODEL utf8|ascii < PANE\n");
  return 2;
}

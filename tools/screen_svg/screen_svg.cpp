#include "tools/screen_svg/screen_svg.h"

#include <cstdio>
#include <functional>
#include <vector>

#include "console/charset.h"

namespace screen_svg {
namespace {

using console::Cell;
using console::kColumns;
using console::kRows;

constexpr std::string_view kPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// The arms of a box-drawing character from its cell's centre: 0 none, 1 single, 2 double.
struct Arms {
  uint8_t up, right, down, left;
};

// The lines of code page 437 (U+2500..U+256C) and their arms: up, right, down, left.
struct BoxCharacter {
  char32_t c;
  Arms arms;
};
constexpr BoxCharacter kBoxCharacters[] = {
    {U'─', {0, 1, 0, 1}}, {U'│', {1, 0, 1, 0}}, {U'┌', {0, 1, 1, 0}}, {U'┐', {0, 0, 1, 1}},
    {U'└', {1, 1, 0, 0}}, {U'┘', {1, 0, 0, 1}}, {U'├', {1, 1, 1, 0}}, {U'┤', {1, 0, 1, 1}},
    {U'┬', {0, 1, 1, 1}}, {U'┴', {1, 1, 0, 1}}, {U'┼', {1, 1, 1, 1}}, {U'═', {0, 2, 0, 2}},
    {U'║', {2, 0, 2, 0}}, {U'╒', {0, 2, 1, 0}}, {U'╓', {0, 1, 2, 0}}, {U'╔', {0, 2, 2, 0}},
    {U'╕', {0, 0, 1, 2}}, {U'╖', {0, 0, 2, 1}}, {U'╗', {0, 0, 2, 2}}, {U'╘', {1, 2, 0, 0}},
    {U'╙', {2, 1, 0, 0}}, {U'╚', {2, 2, 0, 0}}, {U'╛', {1, 0, 0, 2}}, {U'╜', {2, 0, 0, 1}},
    {U'╝', {2, 0, 0, 2}}, {U'╞', {1, 2, 1, 0}}, {U'╟', {2, 1, 2, 0}}, {U'╠', {2, 2, 2, 0}},
    {U'╡', {1, 0, 1, 2}}, {U'╢', {2, 0, 2, 1}}, {U'╣', {2, 0, 2, 2}}, {U'╤', {0, 2, 1, 2}},
    {U'╥', {0, 1, 2, 1}}, {U'╦', {0, 2, 2, 2}}, {U'╧', {1, 2, 0, 2}}, {U'╨', {2, 1, 0, 1}},
    {U'╩', {2, 2, 0, 2}}, {U'╪', {1, 2, 1, 2}}, {U'╫', {2, 1, 2, 1}}, {U'╬', {2, 2, 2, 2}},
};

// The arms of a line character; false for any other character.
bool BoxArms(char32_t c, Arms* arms) {
  for (const BoxCharacter& box : kBoxCharacters) {
    if (box.c == c) {
      *arms = box.arms;
      return true;
    }
  }
  return false;
}

void AppendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case U'&':
      out += "&amp;";
      break;
    case U'<':
      out += "&lt;";
      break;
    case U'>':
      out += "&gt;";
      break;
    default:
      console::AppendUtf8(out, c);
  }
}

struct Svg {
  std::string text;

  void Rect(double x, double y, double width, double height, std::string_view fill,
            std::string_view extra = {}) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"", x, y,
                  width, height);
    text += buffer;
    text += " fill=\"";
    text += fill;
    text += '"';
    text += extra;
    text += "/>\n";
  }
};

// The blocks: full, halves and shades, as a rectangle of the cell (or nothing drawn).
bool DrawBlock(Svg& svg, char32_t c, int x, int y, std::string_view fg) {
  constexpr int w = kCellWidth, h = kCellHeight;
  switch (c) {
    case U'█':
      svg.Rect(x, y, w, h, fg);
      return true;
    case U'▀':
      svg.Rect(x, y, w, h / 2, fg);
      return true;
    case U'▄':
      svg.Rect(x, y + h / 2, w, h / 2, fg);
      return true;
    case U'▌':
      svg.Rect(x, y, w / 2, h, fg);
      return true;
    case U'▐':
      svg.Rect(x + w / 2, y, w / 2, h, fg);
      return true;
    case U'░':
      svg.Rect(x, y, w, h, fg, " fill-opacity=\"0.25\"");
      return true;
    case U'▒':
      svg.Rect(x, y, w, h, fg, " fill-opacity=\"0.5\"");
      return true;
    case U'▓':
      svg.Rect(x, y, w, h, fg, " fill-opacity=\"0.75\"");
      return true;
    default:
      return false;
  }
}

// A box-drawing character as bars from the cell's centre to its edges. A double arm is a wide
// bar with a bar of the background along its middle; a single arm, drawn last, stops at the
// near line of a crossing double one unless it goes straight through the cell.
bool DrawBox(Svg& svg, char32_t c, int x, int y, std::string_view fg, std::string_view bg) {
  Arms arms;
  if (!BoxArms(c, &arms)) return false;
  const double cx = x + kCellWidth / 2.0, cy = y + kCellHeight / 2.0;
  const double right = x + kCellWidth, bottom = y + kCellHeight;
  constexpr double kWide = 3, kThin = 1;  // half widths of a double arm and of a line
  // The bar of an arm, `from` its start measured from the centre (negative: before it).
  const auto bar = [&](int arm, double half, double from, std::string_view fill) {
    switch (arm) {
      case 0:
        svg.Rect(cx - half, y, 2 * half, cy - from - y, fill);
        break;  // up
      case 1:
        svg.Rect(cx + from, cy - half, right - cx - from, 2 * half, fill);
        break;  // right
      case 2:
        svg.Rect(cx - half, cy + from, 2 * half, bottom - cy - from, fill);
        break;  // down
      case 3:
        svg.Rect(x, cy - half, cx - from - x, 2 * half, fill);
        break;  // left
    }
  };
  const uint8_t kinds[4] = {arms.up, arms.right, arms.down, arms.left};
  for (int arm = 0; arm < 4; ++arm) {
    if (kinds[arm] == 2) bar(arm, kWide, -kWide, fg);
  }
  for (int arm = 0; arm < 4; ++arm) {
    if (kinds[arm] == 2) bar(arm, kThin, -kThin, bg);
  }
  for (int arm = 0; arm < 4; ++arm) {
    if (kinds[arm] != 1) continue;
    const bool straight = kinds[(arm + 2) % 4] == 1;
    const bool crossed = kinds[(arm + 1) % 4] == 2 || kinds[(arm + 3) % 4] == 2;
    bar(arm, kThin, straight || !crossed ? -kThin : kThin, fg);
  }
  return true;
}

}  // namespace

std::string_view PcColour(int index) {
  return kPalette[index & 15];
}

namespace {

// The cell at (row, column) of what is drawn, both from 0; null for a cell left undrawn (its
// background black, nothing over it).
using CellAt = std::function<const Cell*(int row, int column)>;

// The cells of a grid of `rows` x `columns` at (x0, y0): backgrounds, then blocks and lines as
// rectangles and the rest as text, one element for each run of characters of one colour along
// a row, each character at its own cell. With `join_blocks` a run of full blocks of one colour
// along a row is one rectangle.
void DrawGrid(Svg& svg, int rows, int columns, const CellAt& cell_at, int x0, int y0,
              bool join_blocks) {
  char buffer[200];
  // Backgrounds: one rectangle for each run of a colour other than black along a row.
  const auto background = [&](int r, int c) {
    const Cell* cell = cell_at(r, c);
    return cell ? cell->bg & 7 : 0;
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns;) {
      const int bg = background(r, c);
      int end = c + 1;
      while (end < columns && background(r, end) == bg) ++end;
      if (bg != 0) {
        svg.Rect(x0 + c * kCellWidth, y0 + r * kCellHeight, (end - c) * kCellWidth, kCellHeight,
                 PcColour(bg));
      }
      c = end;
    }
  }

  svg.text +=
      "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"16\" "
      "xml:space=\"preserve\">\n";
  for (int r = 0; r < rows; ++r) {
    const int y = y0 + r * kCellHeight;
    std::string run;
    std::string xs;
    int run_fg = -1;
    const auto end_run = [&] {
      if (run.empty()) return;
      std::snprintf(buffer, sizeof buffer, "<text x=\"%s\" y=\"%d\" fill=\"", xs.c_str(), y + 15);
      svg.text += buffer;
      svg.text += PcColour(run_fg);
      svg.text += "\">" + run + "</text>\n";
      run.clear();
      xs.clear();
    };
    for (int c = 0; c < columns; ++c) {
      const Cell* cell = cell_at(r, c);
      if (!cell) {
        end_run();
        continue;
      }
      const char32_t u = console::Cp437ToUnicode(cell->ch);
      const int x = x0 + c * kCellWidth;
      const std::string_view fg = PcColour(cell->fg), bg = PcColour(cell->bg & 7);
      if (join_blocks && u == U'\u2588') {
        int end = c + 1;
        for (; end < columns; ++end) {
          const Cell* next = cell_at(r, end);
          if (!next || next->ch != cell->ch || (next->fg & 15) != (cell->fg & 15)) break;
        }
        end_run();
        svg.Rect(x, y, (end - c) * kCellWidth, kCellHeight, fg);
        c = end - 1;
        continue;
      }
      if (u == U' ' || u == 0xA0 || DrawBlock(svg, u, x, y, fg) || DrawBox(svg, u, x, y, fg, bg)) {
        end_run();
        continue;
      }
      if ((cell->fg & 15) != run_fg) end_run();
      run_fg = cell->fg & 15;
      if (!xs.empty()) xs += ' ';
      xs += std::to_string(x + 1);
      AppendEscaped(run, u);
    }
    end_run();
  }
  svg.text += "</g>\n";
}

std::string Head(int width, int height) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\">\n",
                width, height, width, height);
  return buffer;
}

bool SameCell(const Cell& a, const Cell& b) {
  return a.ch == b.ch && (a.fg & 15) == (b.fg & 15) && (a.bg & 7) == (b.bg & 7);
}

bool InArea(int row, int column) {
  return row >= kZoomArea.first_row && row <= kZoomArea.last_row &&
         column >= kZoomArea.first_column && column <= kZoomArea.last_column;
}

}  // namespace

std::string ScreenSvg(const console::Screen& screen, const SvgOptions& options) {
  constexpr int width = kColumns * kCellWidth, height = kRows * kCellHeight;
  Svg svg;
  svg.text += Head(width, height);
  svg.Rect(0, 0, width, height, PcColour(0));
  DrawGrid(
      svg, kRows, kColumns, [&](int r, int c) { return &screen.cells[r][c]; }, 0, 0, false);
  if (options.cursor) {
    const int c = screen.column - 1, r = screen.row - 1;
    svg.Rect(c * kCellWidth, r * kCellHeight + kCellHeight - 3, kCellWidth, 2,
             PcColour(screen.cells[r][c].fg));
  }
  svg.text += "</svg>\n";
  return svg.text;
}

bool ZoomAnimationSvg(const std::vector<console::Screen>& frames, unsigned step_ms,
                      std::string* out, std::string* error) {
  const auto fail = [&](const std::string& why) {
    *error = why;
    return false;
  };
  if (frames.empty() || step_ms == 0) return fail("no frames, or no time between them");
  const int area_rows = kZoomArea.last_row - kZoomArea.first_row + 1;
  const int area_columns = kZoomArea.last_column - kZoomArea.first_column + 1;
  const int count = static_cast<int>(frames.size());
  // The strip: frame 0's area, then the column each later frame brings in at the right.
  const int strip_columns = area_columns + count - 1;
  std::vector<Cell> strip(static_cast<size_t>(area_rows) * strip_columns);
  const auto strip_at = [&](int r, int t) -> Cell& { return strip[r * strip_columns + t]; };
  const auto area_cell = [&](int k, int r, int c) -> const Cell& {
    return frames[k].cells[kZoomArea.first_row - 1 + r][kZoomArea.first_column - 1 + c];
  };
  for (int r = 0; r < area_rows; ++r) {
    for (int c = 0; c < area_columns; ++c) strip_at(r, c) = area_cell(0, r, c);
    for (int k = 1; k < count; ++k)
      strip_at(r, area_columns - 1 + k) = area_cell(k, r, area_columns - 1);
  }
  // Every frame must be the strip moved on, and the rest of the screen one of two pictures.
  int decoration = 0;  // the frame from which the second picture shows; 0: none
  for (int k = 0; k < count; ++k) {
    for (int r = 0; r < area_rows; ++r) {
      for (int c = 0; c < area_columns; ++c) {
        if (!SameCell(area_cell(k, r, c), strip_at(r, c + k))) {
          return fail("frame " + std::to_string(k + 1) + " is not the one before it scrolled");
        }
      }
    }
    if (k == 0) continue;
    const console::Screen& layer = frames[decoration];
    bool same = true;
    for (int r = 1; r <= kRows && same; ++r) {
      for (int c = 1; c <= kColumns && same; ++c) {
        same = InArea(r, c) || SameCell(frames[k].cells[r - 1][c - 1], layer.cells[r - 1][c - 1]);
      }
    }
    if (same) continue;
    if (decoration != 0) return fail("the screen around the zoom changes more than once");
    decoration = k;
  }

  constexpr int width = kColumns * kCellWidth, height = kRows * kCellHeight;
  const unsigned total_ms = step_ms * static_cast<unsigned>(count);
  char buffer[400];
  Svg svg;
  svg.text += Head(width, height);
  svg.text += "<style>\n";
  std::snprintf(
      buffer, sizeof buffer,
      ".strip{animation:strip %ums steps(%d) infinite}\n"
      "@keyframes strip{from{transform:translateX(0px)}to{transform:translateX(-%dpx)}}\n",
      total_ms, count, count * kCellWidth);
  svg.text += buffer;
  if (decoration != 0) {
    // Each layer holds its look until the next key frame (step-end): the form up to the
    // decoration's frame, the decorated screen from it to the end.
    const double at = 100.0 * decoration / count;
    std::snprintf(buffer, sizeof buffer,
                  ".before{animation:before %ums step-end infinite}\n"
                  "@keyframes before{0%%{opacity:1}%.4f%%{opacity:0}100%%{opacity:0}}\n"
                  ".after{opacity:0;animation:after %ums step-end infinite}\n"
                  "@keyframes after{0%%{opacity:0}%.4f%%{opacity:1}100%%{opacity:1}}\n",
                  total_ms, at, total_ms, at);
    svg.text += buffer;
  }
  svg.text += "</style>\n";
  svg.Rect(0, 0, width, height, PcColour(0));
  const auto around = [&](const console::Screen& screen) -> CellAt {
    return [&screen](int r, int c) { return InArea(r + 1, c + 1) ? nullptr : &screen.cells[r][c]; };
  };
  svg.text += "<g class=\"before\">\n";
  DrawGrid(svg, kRows, kColumns, around(frames[0]), 0, 0, true);
  svg.text += "</g>\n";
  if (decoration != 0) {
    svg.text += "<g class=\"after\">\n";
    DrawGrid(svg, kRows, kColumns, around(frames[decoration]), 0, 0, true);
    svg.text += "</g>\n";
  }
  const int area_x = (kZoomArea.first_column - 1) * kCellWidth;
  const int area_y = (kZoomArea.first_row - 1) * kCellHeight;
  std::snprintf(buffer, sizeof buffer, "<svg x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\">\n",
                area_x, area_y, area_columns * kCellWidth, area_rows * kCellHeight);
  svg.text += buffer;
  svg.text += "<g class=\"strip\">\n";
  DrawGrid(
      svg, area_rows, strip_columns, [&](int r, int t) { return &strip_at(r, t); }, 0, 0, true);
  svg.text += "</g>\n</svg>\n</svg>\n";
  *out = std::move(svg.text);
  return true;
}

}  // namespace screen_svg

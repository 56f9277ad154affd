#include "tools/screen_svg/screen_svg.h"

#include <cstdio>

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

std::string ScreenSvg(const console::Screen& screen, const SvgOptions& options) {
  constexpr int width = kColumns * kCellWidth, height = kRows * kCellHeight;
  Svg svg;
  char buffer[200];
  std::snprintf(buffer, sizeof buffer,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\">\n",
                width, height, width, height);
  svg.text += buffer;
  svg.Rect(0, 0, width, height, PcColour(0));

  // Backgrounds: one rectangle for each run of a colour other than black along a row.
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns;) {
      const int bg = screen.cells[r][c].bg & 7;
      int end = c + 1;
      while (end < kColumns && (screen.cells[r][end].bg & 7) == bg) ++end;
      if (bg != 0) {
        svg.Rect(c * kCellWidth, r * kCellHeight, (end - c) * kCellWidth, kCellHeight,
                 PcColour(bg));
      }
      c = end;
    }
  }

  // Characters: blocks and lines as rectangles, the rest as text, one element for each run of
  // characters of one colour along a row, each character at its own cell.
  svg.text +=
      "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"16\" "
      "xml:space=\"preserve\">\n";
  for (int r = 0; r < kRows; ++r) {
    const int y = r * kCellHeight;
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
    for (int c = 0; c < kColumns; ++c) {
      const Cell& cell = screen.cells[r][c];
      const char32_t u = console::Cp437ToUnicode(cell.ch);
      const int x = c * kCellWidth;
      const std::string_view fg = PcColour(cell.fg), bg = PcColour(cell.bg & 7);
      if (u == U' ' || u == 0xA0 || DrawBlock(svg, u, x, y, fg) || DrawBox(svg, u, x, y, fg, bg)) {
        end_run();
        continue;
      }
      if ((cell.fg & 15) != run_fg) end_run();
      run_fg = cell.fg & 15;
      if (!xs.empty()) xs += ' ';
      xs += std::to_string(x + 1);
      AppendEscaped(run, u);
    }
    end_run();
  }
  svg.text += "</g>\n";

  if (options.cursor) {
    const int c = screen.column - 1, r = screen.row - 1;
    svg.Rect(c * kCellWidth, r * kCellHeight + kCellHeight - 3, kCellWidth, 2,
             PcColour(screen.cells[r][c].fg));
  }
  svg.text += "</svg>\n";
  return svg.text;
}

}  // namespace screen_svg

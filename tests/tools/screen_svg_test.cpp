// The screen model as SVG: a small known screen is drawn, and the image is read back - its
// rectangles painted into pixels, its text elements into cells - to see the right characters
// in the right colours, backgrounds, blocks and lines where the cells are.
#include "tools/screen_svg/screen_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"

namespace {

using screen_svg::kCellHeight;
using screen_svg::kCellWidth;
using screen_svg::PcColour;

constexpr int kWidth = console::kColumns * kCellWidth;
constexpr int kHeight = console::kRows * kCellHeight;

// What the image shows: the colour of each pixel painted by its rectangles (in order, later
// over earlier), and the text drawn in each cell with its colour.
struct Picture {
  std::vector<std::string> pixels = std::vector<std::string>(kWidth * kHeight);
  std::map<std::pair<int, int>, std::pair<std::string, std::string>> text;  // (column, row)

  const std::string& At(int x, int y) const { return pixels[y * kWidth + x]; }
};

// The UTF-8 characters of an element's text, the entities made characters again.
std::vector<std::string> Characters(std::string text) {
  for (const auto& [entity, c] :
       {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
    for (size_t at; (at = text.find(entity)) != std::string::npos;) {
      text.replace(at, entity.size(), c);
    }
  }
  std::vector<std::string> characters;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = text[i];
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    characters.push_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

Picture Read(const std::string& svg) {
  Picture picture;
  static const std::regex rect(
      R"re(<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)")re"
      R"re( fill="(#[0-9A-F]{6})")re");
  for (std::sregex_iterator m(svg.begin(), svg.end(), rect), end; m != end; ++m) {
    const double x = std::stod((*m)[1]), y = std::stod((*m)[2]);
    const double w = std::stod((*m)[3]), h = std::stod((*m)[4]);
    // The pixels whose centres the rectangle covers.
    for (int py = std::max(0, int(y)); py < std::min(kHeight, int(y + h) + 1); ++py) {
      for (int px = std::max(0, int(x)); px < std::min(kWidth, int(x + w) + 1); ++px) {
        if (px + 0.5 > x && px + 0.5 < x + w && py + 0.5 > y && py + 0.5 < y + h) {
          picture.pixels[py * kWidth + px] = (*m)[5];
        }
      }
    }
  }
  static const std::regex text(
      R"re(<text x="([\d ]+)" y="(\d+)" fill="(#[0-9A-F]{6})">([^<]*)</text>)re");
  for (std::sregex_iterator m(svg.begin(), svg.end(), text), end; m != end; ++m) {
    std::vector<int> xs;
    std::istringstream in((*m)[1]);
    for (int x; in >> x;) xs.push_back(x);
    const std::vector<std::string> characters = Characters((*m)[4]);
    EXPECT_EQ(xs.size(), characters.size()) << (*m)[0];
    const int row = std::stoi((*m)[2]) / kCellHeight + 1;
    for (size_t i = 0; i < xs.size() && i < characters.size(); ++i) {
      picture.text[{xs[i] / kCellWidth + 1, row}] = {characters[i], (*m)[3]};
    }
  }
  return picture;
}

void Put(console::Screen& screen, int column, int row, uint8_t ch, uint8_t fg, uint8_t bg = 0) {
  screen.cells[row - 1][column - 1] = {ch, fg, bg};
}

// The centre of a cell in pixels, and a pixel's colour counted from it.
struct CellView {
  const Picture& picture;
  int column, row;
  const std::string& At(int dx, int dy) const {
    return picture.At((column - 1) * kCellWidth + kCellWidth / 2 + dx,
                      (row - 1) * kCellHeight + kCellHeight / 2 + dy);
  }
};

TEST(ScreenSvg, IsAWholeImageOfTheScreenOnBlack) {
  console::Screen screen;
  const std::string svg = screen_svg::ScreenSvg(screen);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"500\"", 0),
            0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  const Picture picture = Read(svg);
  EXPECT_EQ(picture.At(0, 0), "#000000");
  EXPECT_EQ(picture.At(kWidth - 1, kHeight - 1), "#000000");
  EXPECT_TRUE(picture.text.empty()) << "blanks draw nothing";
}

TEST(ScreenSvg, CharactersStandInTheirCellsInTheirColoursOnTheirBackgrounds) {
  console::Screen screen;
  Put(screen, 1, 1, 'A', 4, 1);     // red on blue
  Put(screen, 2, 1, '<', 4, 1);     // markup characters are escaped
  Put(screen, 3, 1, '&', 12, 1);    // a colour of its own starts a new run
  Put(screen, 4, 1, ' ', 12, 1);    // a blank on blue
  Put(screen, 5, 1, 'b', 12, 1);    // after a blank
  Put(screen, 40, 12, 0x82, 14);    // code page 437: e acute
  Put(screen, 41, 12, 0xE0, 14);    // alpha
  Put(screen, 42, 12, 0x01, 14);    // the PC's face for code 1
  Put(screen, 80, 25, 'z', 15, 7);  // the last cell
  const Picture picture = Read(screen_svg::ScreenSvg(screen));

  using Text = std::pair<std::string, std::string>;
  EXPECT_EQ(picture.text.at({1, 1}), (Text{"A", "#AA0000"}));
  EXPECT_EQ(picture.text.at({2, 1}), (Text{"<", "#AA0000"}));
  EXPECT_EQ(picture.text.at({3, 1}), (Text{"&", "#FF5555"}));
  EXPECT_EQ(picture.text.at({5, 1}), (Text{"b", "#FF5555"}));
  EXPECT_EQ(picture.text.at({40, 12}), (Text{"é", "#FFFF55"}));
  EXPECT_EQ(picture.text.at({41, 12}), (Text{"α", "#FFFF55"}));
  EXPECT_EQ(picture.text.at({42, 12}), (Text{"☺", "#FFFF55"}));
  EXPECT_EQ(picture.text.at({80, 25}), (Text{"z", "#FFFFFF"}));
  EXPECT_EQ(picture.text.size(), 8u);

  // Backgrounds cover their cells, blank ones too, and no more.
  EXPECT_EQ(CellView(picture, 1, 1).At(-4, -9), "#0000AA");
  EXPECT_EQ(CellView(picture, 4, 1).At(0, 0), "#0000AA");
  EXPECT_EQ(CellView(picture, 5, 1).At(4, 9), "#0000AA");
  EXPECT_EQ(CellView(picture, 6, 1).At(-5, 0), "#000000");
  EXPECT_EQ(CellView(picture, 1, 2).At(0, -10), "#000000");
  EXPECT_EQ(CellView(picture, 80, 25).At(4, 9), "#AAAAAA");
}

TEST(ScreenSvg, BlocksFillTheirPartOfTheCell) {
  console::Screen screen;
  Put(screen, 10, 5, 0xDB, 14, 1);  // full block, yellow on blue
  Put(screen, 11, 5, 0xDF, 14, 1);  // upper half
  Put(screen, 12, 5, 0xDC, 14, 1);  // lower half
  Put(screen, 13, 5, 0xDD, 14, 1);  // left half
  const Picture picture = Read(screen_svg::ScreenSvg(screen));
  EXPECT_TRUE(picture.text.empty()) << "blocks are no text";
  const CellView full{picture, 10, 5}, upper{picture, 11, 5}, lower{picture, 12, 5},
      left{picture, 13, 5};
  for (const auto& [dx, dy] : {std::pair{-5, -10}, {4, 9}, {0, 0}}) {
    EXPECT_EQ(full.At(dx, dy), "#FFFF55") << dx << ' ' << dy;
  }
  EXPECT_EQ(upper.At(0, -6), "#FFFF55");
  EXPECT_EQ(upper.At(0, 6), "#0000AA");
  EXPECT_EQ(lower.At(0, -6), "#0000AA");
  EXPECT_EQ(lower.At(0, 6), "#FFFF55");
  EXPECT_EQ(left.At(-3, 0), "#FFFF55");
  EXPECT_EQ(left.At(3, 0), "#0000AA");
}

TEST(ScreenSvg, LinesReachTheCellEdgesSingleOrDouble) {
  console::Screen screen;
  Put(screen, 2, 3, 0xC4, 4);  // ─
  Put(screen, 3, 3, 0xCD, 4);  // ═
  Put(screen, 4, 3, 0xBA, 4);  // ║
  Put(screen, 5, 3, 0xC9, 4);  // ╔
  Put(screen, 6, 3, 0xD1, 4);  // ╤: double across, single down from the lower line
  const Picture picture = Read(screen_svg::ScreenSvg(screen));
  EXPECT_TRUE(picture.text.empty()) << "lines are no text";
  const std::string red(PcColour(4)), black(PcColour(0));

  const CellView single{picture, 2, 3};
  for (int dx : {-5, 0, 4}) {
    EXPECT_EQ(single.At(dx, 0), red);
    EXPECT_EQ(single.At(dx, -3), black);
    EXPECT_EQ(single.At(dx, 3), black);
  }
  const CellView across{picture, 3, 3};
  for (int dx : {-5, 0, 4}) {
    EXPECT_EQ(across.At(dx, -2), red) << dx;
    EXPECT_EQ(across.At(dx, 0), black) << dx;
    EXPECT_EQ(across.At(dx, 1), red) << dx;
    EXPECT_EQ(across.At(dx, 4), black) << dx;
  }
  const CellView down{picture, 4, 3};
  for (int dy : {-10, 0, 9}) {
    EXPECT_EQ(down.At(-2, dy), red) << dy;
    EXPECT_EQ(down.At(0, dy), black) << dy;
    EXPECT_EQ(down.At(1, dy), red) << dy;
  }
  const CellView corner{picture, 5, 3};
  EXPECT_EQ(corner.At(4, -2), red);   // the outer line, to the right
  EXPECT_EQ(corner.At(-2, 9), red);   // and down
  EXPECT_EQ(corner.At(4, 1), red);    // the inner line, to the right
  EXPECT_EQ(corner.At(1, 9), red);    // and down
  EXPECT_EQ(corner.At(4, 0), black);  // between them
  EXPECT_EQ(corner.At(0, 9), black);
  EXPECT_EQ(corner.At(-5, -1), black);  // nothing to the left
  EXPECT_EQ(corner.At(0, -10), black);  // nor up
  const CellView tee{picture, 6, 3};
  EXPECT_EQ(tee.At(0, -2), red);   // the upper line goes through
  EXPECT_EQ(tee.At(0, 0), black);  // the gap is kept
  EXPECT_EQ(tee.At(0, 5), red);    // the single line leaves downward
  EXPECT_EQ(tee.At(-4, 1), red);   // from the lower line
}

TEST(ScreenSvg, TheCursorIsAnUnderlineWhenAskedFor) {
  console::Screen screen;
  Put(screen, 17, 2, '1', 2);
  screen.column = 17;
  screen.row = 2;
  const CellView with{Read(screen_svg::ScreenSvg(screen, {.cursor = true})), 17, 2};
  EXPECT_EQ(with.At(0, 8), "#00AA00");
  EXPECT_EQ(with.At(0, -10), "#000000");
  const CellView without{Read(screen_svg::ScreenSvg(screen)), 17, 2};
  EXPECT_EQ(without.At(0, 8), "#000000");
}

TEST(ScreenSvg, ThePaletteIsThePCs) {
  const std::vector<std::string> expected = {
      "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
      "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PcColour(i), expected[i]) << i;
  EXPECT_EQ(PcColour(16 + 4), "#AA0000");
}

namespace moving {

using screen_svg::kZoomArea;

constexpr int kFrames = 30;
constexpr int kDecoration = 10;  // the frame from which the screen around the zoom changes
constexpr unsigned kStepMs = 50;
constexpr int kAreaColumns = kZoomArea.last_column - kZoomArea.first_column + 1;

// The zoom's strip: a pattern of full blocks in a colour for each row.
console::Cell StripCell(int row, int t) {
  const bool block = (t * 3 + row) % 5 < 2;
  return {static_cast<uint8_t>(block ? 219 : ' '), static_cast<uint8_t>(row % 7 + 1), 0};
}

std::vector<console::Screen> Frames() {
  std::vector<console::Screen> frames(kFrames);
  for (int k = 0; k < kFrames; ++k) {
    console::Screen& screen = frames[k];
    const bool decorated = k >= kDecoration;
    const std::string text = decorated ? "Hello" : "FORM";
    for (size_t i = 0; i < text.size(); ++i) Put(screen, 10 + i, decorated ? 3 : 2, text[i], 14);
    for (int row = kZoomArea.first_row; row <= kZoomArea.last_row; ++row) {
      if (!decorated) Put(screen, 1, row, 186, 4);  // the frame, until the decoration
      for (int c = 0; c < kAreaColumns; ++c) {
        const console::Cell cell = StripCell(row - kZoomArea.first_row, c + k);
        Put(screen, kZoomArea.first_column + c, row, cell.ch, cell.fg);
      }
    }
  }
  return frames;
}

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  if (start == std::string::npos) return "";
  const size_t end = text.find(to, start + from.size());
  return text.substr(start + from.size(), end - start - from.size());
}

// The still picture frame `k` of the moving one shows: the layer around the zoom that is
// visible then, and the strip moved on k cells, clipped to the area.
std::string StillOf(const std::string& svg, int k, int frames, double switch_percent) {
  const bool after = 100.0 * k / frames >= switch_percent;
  std::string still = "<svg>\n";
  still += after ? Between(svg, "<g class=\"after\">\n", "\n</g>\n<svg")
                 : Between(svg, "<g class=\"before\">\n", "\n</g>\n<g class=\"after\">");
  const int left = (kZoomArea.first_column - 1) * kCellWidth;
  const int top = (kZoomArea.first_row - 1) * kCellHeight;
  const int right = left + kAreaColumns * kCellWidth;
  const std::string strip = Between(svg, "<g class=\"strip\">\n", "</g>\n</svg>");
  static const std::regex rect(
      R"re(<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)" fill="(#[0-9A-F]{6})"/>)re");
  for (std::sregex_iterator m(strip.begin(), strip.end(), rect), end; m != end; ++m) {
    const double x = std::stod((*m)[1]) + left - k * kCellWidth;
    const double x_end = std::min<double>(x + std::stod((*m)[3]), right);
    const double x_start = std::max<double>(x, left);
    if (x_end <= x_start) continue;
    char element[200];
    std::snprintf(element, sizeof element,
                  "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%s\" fill=\"%s\"/>\n", x_start,
                  std::stod((*m)[2]) + top, x_end - x_start, std::string((*m)[4]).c_str(),
                  std::string((*m)[5]).c_str());
    still += element;
  }
  EXPECT_EQ(strip.find("<text"), std::string::npos) << "blocks only in this strip";
  return still + "</svg>\n";
}

TEST(ZoomAnimation, EachFrameReadBackIsTheScreenOfItsStepInItsTime) {
  const std::vector<console::Screen> frames = Frames();
  std::string svg, error;
  ASSERT_TRUE(screen_svg::ZoomAnimationSvg(frames, kStepMs, &svg, &error)) << error;
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"500\"", 0),
            0u);

  // The timing: one step a frame, the whole run kFrames steps, the layers switching at the
  // decoration's frame.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      svg, m, std::regex(R"(\.strip\{animation:strip (\d+)ms steps\((\d+)\) infinite\})")));
  EXPECT_EQ(std::stoi(m[1]), static_cast<int>(kFrames * kStepMs));
  EXPECT_EQ(std::stoi(m[2]), kFrames);
  ASSERT_TRUE(std::regex_search(svg, m, std::regex(R"(to\{transform:translateX\(-(\d+)px\)\})")));
  EXPECT_EQ(std::stoi(m[1]), kFrames * kCellWidth);
  ASSERT_TRUE(std::regex_search(
      svg, m, std::regex(R"(@keyframes after\{0%\{opacity:0\}([\d.]+)%\{opacity:1\})")));
  const double switch_percent = std::stod(m[1]);
  EXPECT_NEAR(switch_percent, 100.0 * kDecoration / kFrames, 1e-3);
  ASSERT_TRUE(std::regex_search(
      svg, m, std::regex(R"(\.after\{opacity:0;animation:after (\d+)ms step-end infinite\})")));
  EXPECT_EQ(std::stoi(m[1]), static_cast<int>(kFrames * kStepMs));

  for (int k = 0; k < kFrames; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k + 1));
    const Picture picture = Read(StillOf(svg, k, kFrames, switch_percent));
    int wrong = 0;
    for (int row = 1; row <= console::kRows; ++row) {
      for (int column = 1; column <= console::kColumns; ++column) {
        const console::Cell& cell = frames[k].cells[row - 1][column - 1];
        const std::string at = CellView(picture, column, row).At(0, 0);
        if (cell.ch == 219) {
          wrong += at != PcColour(cell.fg);
        } else if (cell.ch == ' ') {
          wrong += !at.empty() && at != "#000000";
          wrong += picture.text.count({column, row});
        } else if (cell.ch != 186) {  // the frame's double line is drawn as bars, not at its centre
          const auto found = picture.text.find({column, row});
          wrong += found == picture.text.end() || found->second.second != PcColour(cell.fg) ||
                   found->second.first != std::string(1, static_cast<char>(cell.ch));
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "cells that differ";
  }
}

TEST(ZoomAnimation, FramesThatDoNotScrollAreRefused) {
  std::vector<console::Screen> frames = Frames();
  std::string svg, error;
  Put(frames[5], 40, 9, 'x', 2);
  EXPECT_FALSE(screen_svg::ZoomAnimationSvg(frames, kStepMs, &svg, &error));
  EXPECT_EQ(error, "frame 6 is not the one before it scrolled");
  frames = Frames();
  Put(frames[20], 70, 22, 'x', 2);
  EXPECT_FALSE(screen_svg::ZoomAnimationSvg(frames, kStepMs, &svg, &error));
  EXPECT_EQ(error, "the screen around the zoom changes more than once");
  EXPECT_FALSE(screen_svg::ZoomAnimationSvg({}, kStepMs, &svg, &error));
}

}  // namespace moving

}  // namespace

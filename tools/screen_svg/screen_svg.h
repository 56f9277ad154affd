// The 80 x 25 screen model drawn as an SVG image: each cell's character in its foreground
// colour on its background, colours as the PC's palette, cell bytes as code page 437.
//
// A cell is 10 x 20 pixels, so the image is 800 x 500. Blocks (full, half and shaded) and the
// box-drawing characters are drawn as rectangles, so that the frame and the zoom's big letters
// join from cell to cell whatever font shows the image; every other character is text in a
// monospace font, each one placed at its own cell. Blanks draw nothing over their background.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace screen_svg {

constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;

// Colour 0..15 of the PC's palette as "#RRGGBB" (0 black, 1 blue, ..., 7 light grey, 8 dark
// grey, ..., 14 yellow, 15 white); an index outside 0..15 counts modulo 16.
std::string_view PcColour(int index);

struct SvgOptions {
  bool cursor = false;  // draw the cursor as an underline in its cell's foreground
};

// The whole image, a standalone SVG document.
std::string ScreenSvg(const console::Screen& screen, const SvgOptions& options = {});

// The zoom area: the display lines on screen but their last two positions, which every scroll
// step leaves blank (a new glyph column enters at position 77 and is shown one step later, at
// 76, the column 77 of the screen); rows and columns from 1.
struct Area {
  int first_row, last_row, first_column, last_column;
};
constexpr Area kZoomArea{7, 15, 2, 77};

// A zoom as a moving picture, with SVG and CSS animation alone (no script): `frames` are the
// screens after each scroll step, `step_ms` apart, shown one after the other and from the first
// again. The zoom area of each frame must be the one before it moved one column left with a
// new column at its right end; the rest of the screen may change at one frame (the
// decoration). The picture holds the area's cells of all frames as one strip that a
// steps() animation moves one cell left a step inside the area, and the rest of the screen
// twice: as it is up to the decoration, and from it on, each shown in its time. Full blocks of
// one colour along a row are one rectangle. False, with `error`, for frames that do not scroll
// so.
bool ZoomAnimationSvg(const std::vector<console::Screen>& frames, unsigned step_ms,
                      std::string* svg, std::string* error);

}  // namespace screen_svg

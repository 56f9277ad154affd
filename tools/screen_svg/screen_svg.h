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

}  // namespace screen_svg

// A character set in memory: the pictures of its glyphs by character, as the glyph files hold
// them. Every reader and writer of the glyphfont tool meets here.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace glyphfont {

constexpr int kRows = 9;      // rows of a glyph's picture, top first
constexpr int kColumns = 15;  // cells of a row, left to right

// One glyph: 9 rows of exactly 15 code-page-437 bytes each; a blank (32) is an empty cell.
struct Picture {
  std::array<std::string, kRows> rows;
};

// A picture of blanks only: what the blank character is drawn with.
Picture BlankPicture();
// Whether every cell of `picture` is a blank.
bool IsBlank(const Picture& picture);

// Glyphs by character code (code page 437), in character order.
struct GlyphFont {
  std::map<uint8_t, Picture> glyphs;
};

// A character as a user reads it in a message: 'A' for a printable ASCII character other than
// the blank, "blank" for 32, and "code N" for every other byte.
std::string DescribeCharacter(uint8_t character);

}  // namespace glyphfont

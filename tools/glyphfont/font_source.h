// The readable text source of a glyph font, the form the bundled fonts are kept in (fonts/).
//
// The source is UTF-8 text, one item a line (a CR before the LF is ignored):
//
//   | line                  | meaning                                                        |
//   |-----------------------|----------------------------------------------------------------|
//   | glyphfont source 1    | the first line, exactly                                        |
//   | (empty)               | ignored anywhere but inside the 9 rows of a picture            |
//   | # any text            | a comment, likewise                                            |
//   | map C N               | before the first picture: cell C (one character) stands for    |
//   |                       | the code page 437 byte N (0..255, decimal) in every picture    |
//   | char N [note]         | a character, N its code page 437 code (0..255, decimal); the   |
//   |                       | note (the character itself, say) is for the reader only        |
//   | piece NAME [note]     | a picture that is no character, for compose to build from: an  |
//   |                       | accent, say, or a letter made shorter to leave room for one.   |
//   |                       | NAME begins with a letter (letters, digits, '-' and '_')       |
//   | |<15 cells>|          | one of the 9 rows that follow each char and piece line, top    |
//   |                       | row first: a bar, exactly 15 cells, a bar; trailing blanks     |
//   |                       | after it allowed                                               |
//   | compose N BASE MARK   | character N (as for char) is the picture BASE with every       |
//   |   [note]              | non-blank cell of the piece MARK laid over it; BASE is the     |
//   |                       | code of a character given above or the name of a piece. No     |
//   |                       | rows follow. So "compose 130 101 acute é" draws é as e with    |
//   |                       | the piece acute, and each accent is drawn once for all letters |
//
// A cell is one character: a mapped one becomes its byte, any other the code page 437 byte of
// that Unicode character (a blank an empty cell). A character or piece given twice, a row of
// another width, a cell the code page lacks, fewer than 9 rows, a compose naming a character or
// piece not given above it, a mark cell that falls on a non-blank cell of the base: errors
// naming the line.
#pragma once

#include <string>
#include <string_view>

#include "tools/glyphfont/glyph_font.h"

namespace glyphfont {

// Parses a font source. True with `font` holding exactly the characters of the source (the
// pieces are not characters); false with `error` set to "line N: what is wrong" and `font`
// unspecified.
bool ParseFontSource(std::string_view text, GlyphFont* font, std::string* error);

}  // namespace glyphfont

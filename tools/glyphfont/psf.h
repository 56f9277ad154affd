// The Linux console's fonts (PSF 1 and PSF 2, gzipped or not) read as character sets.
//
// PSF 1 (all integers little-endian):
//   | 0 | 2 | magic 0x36 0x04                                                               |
//   | 2 | 1 | mode: bit 0 512 glyphs (else 256), bit 1 or bit 2 a Unicode table follows      |
//   | 3 | 1 | height in rows (the bytes of a glyph); every glyph is 8 dots wide             |
//   | 4 |   | the glyphs, one byte a row, top row first, the leftmost dot the high bit      |
//   Unicode table: for each glyph, its code points as 16-bit numbers, then 0xFFFF; 0xFFFE
//   before the 0xFFFF begins the sequences (a letter and its combining marks) of the glyph.
//
// PSF 2:
//   | 0 | 4 | magic 0x72 0xB5 0x4A 0x86 | 16 | 4 | glyph count      | 28 | 4 | width in dots |
//   | 4 | 4 | version                   | 20 | 4 | bytes per glyph  |
//   | 8 | 4 | header size (the glyphs start there)                     | 24 | 4 | height      |
//   | 12| 4 | flags: bit 0 a Unicode table follows                                         |
//   Each row of a glyph takes (width + 7) / 8 bytes, the leftmost dot the high bit of the
//   first. Unicode table: for each glyph, its characters in UTF-8, then 0xFF; 0xFE before the
//   0xFF begins the sequences of the glyph.
//
// A gzipped font (RFC 1952, as /usr/share/consolefonts holds them) is unpacked first.
#pragma once

#include <string>
#include <string_view>

#include "tools/glyphfont/glyph_font.h"

namespace glyphfont {

// Whether `file_bytes` begin as a gzip stream or as a PSF 1 or PSF 2 font.
bool LooksLikeConsoleFont(std::string_view file_bytes);

// What an import of a console font did besides the glyphs it made.
struct ConsoleFontReport {
  int width = 0;               // of the font, in dots
  int height = 0;              // in rows
  int columns_per_dot = 0;     // how wide a dot is drawn
  int glyphs = 0;              // glyphs made
  int not_in_font = 0;         // code page 437 characters (1..255) the font has no glyph for
  bool unicode_table = false;  // whether the font maps its glyphs to Unicode
};

// The glyphs of a console font. Each code page 437 character (1..255) takes the glyph the
// font's Unicode table gives its Unicode character (UnicodeOfCp437), the first such glyph
// when there are several; sequences are not used. A font without a Unicode table is taken to
// be laid out in code page 437 order, glyph N drawing byte N, as the PC's own fonts are.
//
// A dot is drawn as the solid block (219), max(1, 16 / width) columns wide, and the dots of a
// row centred in the 15 columns; a row wider than 15 columns loses its outer columns as a
// FIGlet character does (half the excess on the left, rounded down). So an 8-dot font's dots
// are two columns wide and its eighth dot one column: letters, which keep that dot blank,
// come out as the bundled font's, and lines and blocks still reach the right edge. A 5-dot
// font's dots are three columns wide, a 12-dot font's one column. The font's last row falls on
// row 8, its one descender row below the baseline of row 7; a font of 9 rows fills all 9.
// The blank glyph is always made, blank when the font has no space.
//
// Unpacks a gzipped font first. False with `error` for a font taller than 9 rows, a damaged or
// cut short font or gzip stream, a font that unpacks larger than kMaxUnzippedSize, and bytes
// that are no console font.
bool ImportConsoleFont(std::string_view file_bytes, GlyphFont* glyphs, ConsoleFontReport* report,
                       std::string* error);

}  // namespace glyphfont

// FIGlet fonts (.flf) and TOIlet fonts (.tlf): reading them as character sets and writing a
// character set as a FIGlet font that figlet and toilet render.
//
// A font file is text (a .tlf always UTF-8; a .flf UTF-8 when it is well-formed UTF-8, else
// Latin-1), possibly zipped (the first entry of a zip archive; see zip_reader.h):
//
//   | part            | lines        | content                                               |
//   |-----------------|--------------|-------------------------------------------------------|
//   | header          | 1            | "flf2a" or "tlf2a", the hardblank character right     |
//   |                 |              | after it, then numbers: height, baseline, max length, |
//   |                 |              | old layout, comment lines [, print direction, full    |
//   |                 |              | layout, code-tag count]                               |
//   | comments        | comment lines| free text                                             |
//   | required chars  | 95 x height  | characters 32..126 in order                           |
//   | German chars    | 7 x height   | Ä Ö Ü ä ö ü ß, in that order (a font may end before)  |
//   | code-tagged     | (1 + height) | a tag line: the character's Unicode code in decimal,  |
//   |   chars         |   each       | 0x hexadecimal or 0 octal, then a comment; a negative |
//   |                 |              | code marks a character to skip; blank lines between   |
//   |                 |              | characters are ignored                                |
//
// Each line of a character ends in an end mark, doubled (or more) on its last line: trailing
// white space is removed first, then the whole run of the last character. The hardblank draws
// a blank that figlet never squeezes out. Baseline: the rows from the top down to the base of
// the capital letters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/glyphfont/glyph_font.h"

namespace glyphfont {

constexpr int kBaselineRow = 7;         // the row of a glyph a FIGlet font's baseline is put on
constexpr int kMaxFigletHeight = 1000;  // past this a header is taken to be damaged

struct FigletHeader {
  bool toilet = false;  // "tlf2a": the characters are UTF-8
  char32_t hardblank = '$';
  int height = 0;
  int baseline = 0;
  int max_length = 0;
  int old_layout = 0;
  int comment_lines = 0;
};

// One character of a font: its code (Unicode; the German ones as their Unicode codes) and its
// `height` lines, end marks removed, hardblanks still in place.
struct FigletChar {
  long code = 0;
  std::vector<std::u32string> lines;
};

struct FigletFont {
  FigletHeader header;
  std::vector<std::u32string> comments;
  std::vector<FigletChar> chars;  // in file order; negative codes left out
  int negative_tags = 0;          // code-tagged characters skipped for a negative code
};

// Parses a font file's bytes (unzipped already). False with `error` saying what is damaged:
// a header that is not "flf2a"/"tlf2a" with at least five numbers, a height below 1 or past
// kMaxFigletHeight, a file that ends inside the comments, the required characters or any
// character, a tag line that is not a number, a .tlf that is not UTF-8.
bool ParseFiglet(std::string_view bytes, FigletFont* font, std::string* error);

// What an import did besides the glyphs it made.
struct ImportReport {
  int glyphs = 0;            // glyphs made
  int negative_tags = 0;     // code-tagged characters skipped for a negative code
  int not_in_code_page = 0;  // characters skipped: no code page 437 code (or code 0)
  int empty = 0;             // characters skipped: no line holds anything (never the blank)
  int cut = 0;               // glyphs wider than 15 cells, cut to their middle 15
  int approximated = 0;      // cells drawn with a stand-in for a character 437 lacks
  int unknown_cells = 0;     // cells drawn as '?': no stand-in known
};

// The glyphs of a parsed font. Each character is centred in the 15 cells (cut to its middle 15
// when wider) and placed so that the font's baseline falls on kBaselineRow, moved up or down
// as far as needed for all its rows to fit; the hardblank becomes a blank. The blank glyph is
// always made, blank when the font's space is empty. A later definition of a character
// replaces an earlier one, as in figlet. False with `error` for a font taller than 9 rows.
bool FigletToGlyphs(const FigletFont& font, GlyphFont* glyphs, ImportReport* report,
                    std::string* error);

// Unzips when zipped, parses and converts, as the two functions above.
bool ImportFiglet(std::string_view file_bytes, GlyphFont* glyphs, ImportReport* report,
                  std::string* error);

// A FIGlet font of the glyphs: height 9, baseline 7, full width (figlet and toilet put the
// glyphs side by side as they are), cells in UTF-8, the 95 required and 7 German characters
// (an absent one as an empty character), then every other glyph under a decimal code tag with
// its Unicode code. End mark and hardblank are chosen among characters no cell uses. A glyph
// of character 0 has no Unicode code and is left out; `left_out` counts such glyphs.
std::string WriteFiglet(const GlyphFont& glyphs, std::string_view set_name, int* left_out);

}  // namespace glyphfont

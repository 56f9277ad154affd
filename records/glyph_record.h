// The glyph record of "KESTOVA.DAT" and the two keys "KESTOVA.I3" and "KESTOVA.I4" hold: the
// one declaration of its layout, for KESTOVA's form (glyph/), TELVARIN's zoom (phrase/) and
// glyphfont.
//
// `GlyphRecord`, 183 bytes. After the record prefix come the 13 fields of the glyph form in
// field order, each a length byte and then exactly as many characters as the field is long:
//
//   | offset        | width | content                                                     |
//   |---------------|-------|-------------------------------------------------------------|
//   | 0             | 4     | record prefix: whatever the form's record held when stored  |
//   | 4             | 1     | length byte of Date (not meaningful, see below)              |
//   | 5             | 10    | Date: date text of the add or update that stored it          |
//   | 15            | 1     | length byte of Time                                         |
//   | 16            | 11    | Time: time text of that add or update                        |
//   | 27            | 1     | length byte of CharacterSet                                 |
//   | 28            | 9     | CharacterSet: the set's name, always all 9 bytes             |
//   | 37            | 1     | length byte of Character                                    |
//   | 38            | 1     | Character: the character the glyph draws (a blank is one)    |
//   | 39 + 16(r-1)  | 1     | length byte of grid row r, r = 1..9                          |
//   | 40 + 16(r-1)  | 15    | grid row r: cells 1..15, left to right; a blank is empty     |
//
// The length bytes stand where a length count would, but no reader relies on them: every
// field is taken at its full width by position. Cells are never interpreted.
#pragma once

#include <cstdint>
#include <string>

namespace glyph {

// The files of glyph records, in the folder KESTOVA is run in (any letter case matches).
constexpr char kDataFileName[] = "KESTOVA.DAT";
constexpr char kGlyphIndexName[] = "KESTOVA.I3";      // by GlyphKey
constexpr char kCharacterIndexName[] = "KESTOVA.I4";  // by CharacterKey

constexpr int kRecordSize = 183;

// Each field: where its characters begin (its length byte stands just before them), and how
// many there are.
constexpr int kDateOffset = 5, kDateLength = 10;
constexpr int kTimeOffset = 16, kTimeLength = 11;
constexpr int kCharacterSetOffset = 28, kCharacterSetLength = 9;
constexpr int kCharacterOffset = 38, kCharacterLength = 1;
constexpr int kGridRows = 9, kGridColumns = 15;  // each row a field, its cells at CellOffset

constexpr int kGlyphKeyLength = 10;     // of "KESTOVA.I3"
constexpr int kCharacterKeyLength = 1;  // of "KESTOVA.I4"

// The byte of cell `column` (1..15) of grid row `row` (1..9).
constexpr int CellOffset(int row, int column) {
  return 39 + 16 * (row - 1) + column;
}

static_assert(kTimeOffset == kDateOffset + kDateLength + 1 &&
              kCharacterSetOffset == kTimeOffset + kTimeLength + 1 &&
              kCharacterOffset == kCharacterSetOffset + kCharacterSetLength + 1 &&
              CellOffset(1, 1) == kCharacterOffset + kCharacterLength + 1 &&
              CellOffset(kGridRows, kGridColumns) == kRecordSize - 1);
static_assert(kGlyphKeyLength == kCharacterSetLength + kCharacterLength);

// `GlyphKey` of a glyph record (kRecordSize bytes): the 9 bytes of CharacterSet, blanks
// included, then Character. Always 10 bytes; the length bytes play no part.
std::string GlyphKey(const uint8_t* record);
// `CharacterKey` of a glyph record: Character alone, always 1 byte.
std::string CharacterKey(const uint8_t* record);

}  // namespace glyph

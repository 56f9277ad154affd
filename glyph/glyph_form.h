// KESTOVA's glyph form: its 13 fields and its form lines.
//
// Glyph record ("KESTOVA.DAT"), 183 bytes; every field a length byte and its characters, the
// length bytes carrying no information (`TakeRecord` leaves them alone on this form):
//   | offset        | bytes | field                                   |
//   |---------------|-------|-----------------------------------------|
//   | 0             | 4     | record prefix (the keyed-file layer's)  |
//   | 4             | 11    | 1 date                                  |
//   | 15            | 12    | 2 time of day                           |
//   | 27            | 10    | 3 character set                         |
//   | 37            | 2     | 4 character                             |
//   | 39 + 16(r-1)  | 16    | 4 + r, picture row r, r = 1..9          |
#pragma once

#include "forms/form.h"

namespace glyph {

constexpr int kFieldCount = 13;
constexpr int kRecordSize = 183;

constexpr int kDateField = 1;
constexpr int kTimeField = 2;
constexpr int kCharacterSetField = 3;
constexpr int kCharacterField = 4;
constexpr int kFirstGridRowField = 5;  // picture rows 1..9 are fields 5..13
constexpr int kGridRows = 9;
constexpr int kGridColumns = 15;

constexpr int kMessageColumn = 1;

// The form KESTOVA hands the engine: the field table, the form lines (the hint on row 23 is
// written to the screen from column 2 and is not part of the screen image), message column 1,
// and `TakeRecord` leaving the length bytes as they were.
extern const forms::FormTable kGlyphForm;

}  // namespace glyph

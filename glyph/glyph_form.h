// KESTOVA's glyph form: its 13 fields and its form lines. The fields lie in the record as
// records/glyph_record.h lays out (`TakeRecord` leaves their length bytes alone on this form).
#pragma once

#include "forms/form.h"
#include "records/glyph_record.h"

namespace glyph {

constexpr int kFieldCount = 13;

constexpr int kDateField = 1;
constexpr int kTimeField = 2;
constexpr int kCharacterSetField = 3;
constexpr int kCharacterField = 4;
constexpr int kFirstGridRowField = 5;  // picture rows 1..9 are fields 5..13

constexpr int kMessageColumn = 1;

// The form KESTOVA hands the engine: the field table, the form lines (the hint on row 23 is
// written to the screen from column 2 and is not part of the screen image), message column 1,
// and `TakeRecord` leaving the length bytes as they were.
extern const forms::FormTable kGlyphForm;

}  // namespace glyph

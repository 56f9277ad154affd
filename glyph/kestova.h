// KESTOVA as an instance of the form engine: its files, keys and the ways it differs from
// TELVARIN, as one constant table, and the set-up of a run with its own commands.
//
//   | file          | opened with                       | key text                          |
//   |---------------|-----------------------------------|-----------------------------------|
//   | "KESTOVA.DAT" | record size 183                   |                                   |
//   | "KESTOVA.I3"  | key length 10, duplicates allowed | `GlyphKey`: field 3 then field 4  |
//   | "KESTOVA.I4"  | key length 1, duplicates allowed  | `CharacterKey`: field 4           |
#pragma once

#include <string_view>

#include "console/console.h"
#include "forms/program.h"
#include "records/glyph_record.h"

namespace glyph {

// kDataFileName, kGlyphIndexName and kCharacterIndexName are records/glyph_record.h's.
constexpr std::string_view kReloadFileName = "KESTOVA.dat";
constexpr std::string_view kLoadFileName = "KESTOVA.Lod";

// Message column 1; no prompt field; Get, Next, Prev, Find and Add on "KESTOVA.I4" with the
// cursor on CHARACTER and on "KESTOVA.I3" elsewhere, Update and Delete always on "KESTOVA.I3";
// the cursor stays where it was; List to the screen; every rebuild flushes the files.
extern const forms::ProgramTable kKestova;

// Binds `program` to kKestova and `con`, with GlyphScroll as its F1 command and the utility
// menu (a load-file error ends the program with its run-time error number) as F10.
void KestovaInit(forms::Program& program, console::Console& con);

}  // namespace glyph

// KESTOVA's glyph files in a folder, as the glyphfont tool writes and reads them through the
// keyed-file layer: "KESTOVA.DAT" (183-byte glyph records), "KESTOVA.I3" (key: the 9-byte
// character-set name and the character, duplicates allowed) and "KESTOVA.I4" (key: the
// character, duplicates allowed).
//
// Glyph records are laid out as records/glyph_record.h says. Compile writes the prefix as zero
// bytes, every length byte as its field's length, the date and time texts of the compile
// ("2024/ 3/7 ", "14: 5: 9:30"), the set name blank-padded and the picture's rows as the grid.
//
// Every function here works on its own keyed-file session (a kit without a console, so that a
// fatal keyed-file error is drawn nowhere): such an error is returned as a message naming the
// error number and the file, and "KEYFILE.ERR" is left in the current directory as always.
// Before the layer opens an existing file its header is checked here, so that a file of
// another kind is reported as such instead of ending in a fatal error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "records/glyph_record.h"
#include "tools/glyphfont/glyph_font.h"

namespace glyphfont {

constexpr int kGlyphRecordSize = glyph::kRecordSize;
constexpr int kSetNameLength = glyph::kCharacterSetLength;
// The glyph files: the records, the index by GlyphKey (key length 10) and the one by
// CharacterKey (key length 1).
constexpr const char* kGlyphData = glyph::kDataFileName;
constexpr const char* kGlyphIndexByKey = glyph::kGlyphIndexName;
constexpr const char* kGlyphIndexByCharacter = glyph::kCharacterIndexName;

// The 9-byte set name for `given`: blank-padded. False with `error` when it is longer, or
// empty (blanks alone count as empty: padded, they could not be told from no name).
bool SetNameOf(std::string_view given, std::string* set_name, std::string* error);

// A glyph record as compile writes it (see above). `set_name` is 9 bytes.
std::array<uint8_t, kGlyphRecordSize> GlyphRecordOf(std::string_view set_name, uint8_t character,
                                                    const Picture& picture,
                                                    const console::DateTime& now);
// The picture a glyph record holds, taken by position.
Picture PictureOfRecord(const uint8_t* record);

struct CompileReport {
  int added = 0;                    // glyphs written
  std::vector<uint8_t> duplicates;  // characters refused: their key is in the files already
  bool created = false;             // the three files were made afresh
  bool set_has_blank = true;        // after the compile the set has a glyph for the blank
};

// Adds every glyph of `font` to the glyph files in `dir` under `set_name` (9 bytes), creating
// the three files when none exists. Writes nothing and answers false, with `error` and
// report->duplicates, when any glyph's key is already there, when only some of the three
// files exist, or when a file is not of its kind. Each glyph: DataAppend, then IndexInsert in
// "KESTOVA.I3" and "KESTOVA.I4"; at the end one commit of KESTOVA's log holds them all (a
// compile ended before it leaves none of its glyphs), and the three files are closed.
bool CompileGlyphs(std::string_view dir, std::string_view set_name, const GlyphFont& font,
                   const console::DateTime& now, CompileReport* report, std::string* error);

// The glyphs of set `set_name` (9 bytes) in the glyph files of `dir`, found through
// "KESTOVA.I3"; of two glyphs with one key the one the zoom finds (the lower record number).
// False with `error` when the files are missing or damaged or the set has no glyph.
bool ReadCharacterSet(std::string_view dir, std::string_view set_name, GlyphFont* font,
                      std::string* error);

// Every key of "KESTOVA.I3" in `dir` (10 bytes each: set name and character), in key order.
// False with `error` when the files are missing or damaged.
bool ReadGlyphKeys(std::string_view dir, std::vector<std::string>* keys, std::string* error);

}  // namespace glyphfont

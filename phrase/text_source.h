// Where the text of a zoom step comes from. The first character of field 7 (the phrase) of
// CurrentRecord decides:
//
//   | first character of field 7 | kind          | text of one step                         |
//   |----------------------------|---------------|------------------------------------------|
//   | "/"                        | slash phrase  | characters 2..40 of field 7              |
//   | a double quote (34)        | file phrase   | the next line of the file named by 2..40 |
//   | anything else, blank too   | plain phrase  | the 40 characters of field 7             |
//
// A phrase file is read as text, one line per step:
//   - a line ends at CR, at CR LF (the LF belongs to the line end) or at LF alone;
//   - Ctrl-Z (26) ends the file, as does its physical end; an error while reading ends the
//     line as far as it was read and is not reported;
//   - a line longer than 255 characters gives its first 255; the rest is skipped to the line's
//     end, however long, reading 64 KiB at a time and polling the keyboard between, so that
//     a key still stops the zoom at once;
//   - a line that is well-formed UTF-8 and holds a multi-byte sequence is decoded to code page
//     437, the PC character set of the glyphs, a character the page lacks becoming "?"; any
//     other line (ASCII, or code page 437 bytes) is taken byte for byte.
// Only a regular file is a phrase file: a folder, a FIFO or a device cannot be opened (and
// never holds the open up).
// The file name is characters 2..40 of field 7 with its trailing blanks removed; it opens as
// typed, else as the one name in its folder that matches it apart from letter case.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "forms/form.h"
#include "phrase/zoom_state.h"

namespace phrase {

enum class PhraseKind { kPlain, kSlash, kFile };

// The kind of the phrase in CurrentRecord, by the first character of field 7.
PhraseKind PhraseKindOf(const forms::FormState& form);

// Sets all 255 positions of ZoomText to blank; the length byte and ZoomTextLen stay.
void BlankZoomText(ZoomState& zoom);
// ZoomTextLen becomes the position of the last non-blank character of ZoomText, scanning down
// from 255; 0 when all are blank. Only character 32 counts as blank.
void SetZoomTextLen(ZoomState& zoom);

// A plain phrase's text: ZoomText becomes the 40 characters of field 7 (length byte 40), every
// later position blank; ZoomTextLen as above.
void GivePlainText(ZoomState& zoom, const forms::FormState& form);
// A slash phrase's text: positions 1..39 of ZoomText become characters 2..40 of field 7
// (length byte 39), the other positions blank; ZoomTextLen as above.
void GiveSlashText(ZoomState& zoom, const forms::FormState& form);

// A line of text (a phrase file's, or one given from the shell) as ZoomText: its first 255
// characters, every later position blank; ZoomTextLen as above, and the length byte with it.
void GiveLineText(ZoomState& zoom, std::string_view line);

// Opens PhraseFile for the file phrase in CurrentRecord unless one is open. FileMessage first
// becomes 77 blanks. When the file cannot be opened (absent, not a regular file, or a name that
// is empty after trimming) ZoomAbort is set, FileMessage becomes the 40-character name followed by
// " File Not Found", blank-filled to 78, and it is written in red at column 2 of row 25 at once.
// On success PhraseFileOpen is true and the zoom state owns the file.
void OpenPhraseFile(ZoomState& zoom, forms::FormState& form);

// Gives the next line of the file phrase in CurrentRecord as ZoomText and ZoomTextLen (the
// length byte becomes ZoomTextLen), opening the file first when it is not open. At the end of
// the file (tested before reading) the file is closed, and then:
//   - with a blank ThruTarget and a blank Next (field 6) the file opens again and its first
//     line is given;
//   - otherwise the first character of field 7 becomes a blank, so that CurrentRecord no longer
//     holds a file phrase, and no text is given (ZoomText all blank, ZoomTextLen unchanged).
// A file that cannot be opened: ZoomAbort is set, the first 77 characters of FileMessage are
// written at column 2 of row 25, and no text is given (ZoomText and ZoomTextLen untouched).
void ReadPhraseLine(ZoomState& zoom, forms::FormState& form);

// Closes PhraseFile when it is open; PhraseFileOpen becomes false.
void ClosePhraseFile(ZoomState& zoom);

// The reading of a phrase file without the zoom state, as the zoom does it (glyphfont's missing
// check reads with these too, so that both see the same lines).
//
// Opens `name` for reading, its trailing blanks removed: as typed, else through
// files::ResolveFileName. Returns null for an empty name, one holding a NUL, a file that is not
// regular (a folder, a FIFO, a device), or a file that does not open; the open never blocks.
// Otherwise the caller owns the file and closes it with fclose.
std::FILE* OpenPhraseFileNamed(std::string name);
// Whether `file` is at its end, tested before a read: the physical end or a Ctrl-Z next. Reads
// nothing that stays read.
bool AtPhraseFileEnd(std::FILE* file);
// Reads one line of `file` and consumes its line end, as code page 437: at most its first 255
// characters, decoded from its first kLineBytesLimit bytes (UTF-8 or not is told from those);
// the rest of a longer line is skipped to its end, however long. After each further
// kLineBytesLimit bytes skipped `keep_skipping` (when given) is asked whether to go on; false
// leaves the file there. A Ctrl-Z ends the line and stays unread. The characters of a UTF-8
// line that code page 437 lacks (each "?" in the text) are appended to `lacking` when given.
std::string ReadPhraseFileLine(std::FILE* file, std::u32string* lacking = nullptr,
                               const std::function<bool()>& keep_skipping = {});

// The bytes of a line that are decoded, and the block in which the rest is skipped.
constexpr size_t kLineBytesLimit = 64 * 1024;

}  // namespace phrase

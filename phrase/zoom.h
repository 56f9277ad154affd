// TELVARIN's F1 command: the zoom. The text of each step is drawn nine rows high, each
// character from its glyph in KESTOVA's files (15 columns of 9 cells, then 4 blank columns;
// 8 blank columns after the text), and scrolled from right to left through the nine display
// lines of CurrentRecord (fields 9..17, rows 7..15) until a key is pressed.
//
// A glyph column enters at position 77 of the display lines; each scroll step waits
// ZoomSpeed x 50 ms, shifts the lines one position left (position 78 becomes blank) and
// repaints them from column 2, each in its field's paint colour.
//
// The glyph files ("KESTOVA.DAT" 183-byte records, "KESTOVA.I3" key length 10, "KESTOVA.I4"
// key length 1, duplicates allowed) are open only for the time of one zoom.
#pragma once

#include <string>

#include "forms/form.h"
#include "forms/program.h"
#include "keyed/keyed.h"
#include "phrase/chain.h"
#include "phrase/zoom_state.h"

namespace phrase {

// How a run ended.
enum class ZoomEnding {
  kGroupCheck,       // a key at the group check, or ZoomAbort (a phrase file not found)
  kBeforeCharacter,  // a key before a character
  kGlyphMissing,     // a character without a glyph in the phrase's character set
};

constexpr unsigned kIdleWaitMs = 50;  // how long a run that draws nothing waits for a key
// What the zoom writes over the start of the prompt line; the rest of the line stays.
constexpr char kStopPrompt[] = "Depress ANY Key To STOP    ";

// The F1 command. Opens the glyph files; a blank speed becomes "01" (shown at once); the speed
// must then read as a whole number, else MessageLine is "Error In Speed - Must Be Numeric",
// the glyph files close and nothing runs. Otherwise ZoomSpeed becomes the speed (a negative
// one 0), the chain is set up (StartChain), CurField becomes 3, the prompt line starts with
// "Depress ANY Key To STOP    ", the record is shown and saved in ShownRecord, and the run goes
// until a key, a missing phrase file or a missing glyph ends it. The glyph files are closed
// and a waiting key is read and thrown away (both codes of an extended key), so the key that
// stopped the run runs no command. Leaves in CurrentRecord and MessageLine what the form
// shows next: after a key the start phrase (as StartChain left it) and a blank message; after
// a missing phrase file the start phrase and FileMessage; after a missing glyph the phrase the
// run was on, display lines as scrolled, and "Error Finding Letter" with the look-up's key.
void ZoomCommand(ZoomState& zoom, forms::FormState& form, PhraseFiles files);
// The same on a running program: its form, its kit, "TELVARIN.DAT" and its first index.
void ZoomCommand(ZoomState& zoom, forms::Program& program);

// Opens the three glyph files read-only (keyed::OpenMode::kReadOnly) in the folder whose files
// draw character set `set` (GlyphFolderForSet, glyph_search.h), and notes the set in GlyphSet;
// a run whose phrase has another set opens them again for it. Files the user may only read
// serve, and the zoom never writes them, their
// closing included. The results are not looked at: an index that failed to open answers not found;
// a file that failed to open ends the program through the keyed-file layer's fatal-error report
// (103, naming the file) when it is read or closed, "KESTOVA.DAT" first since it is closed first.
void OpenGlyphFiles(ZoomState& zoom, keyed::Kit& kit, std::string_view set);
// Closes "KESTOVA.DAT", then "KESTOVA.I3" and "KESTOVA.I4"; none is written.
void CloseGlyphFiles(ZoomState& zoom, keyed::Kit& kit);

// The run, from a shown and saved record. Seeds the random numbers, clears ZoomAbort, and
// repeats: the group check (a key or ZoomAbort ends the run), then one step per record slot
// of "TELVARIN.DAT" (none: it only waits for a key, without spinning), each step fetching the
// next phrase and drawing its text up to ZoomTextLen and one character more (the blank that
// follows). A key waiting before a character ends the run. The decoration is drawn once per
// text, after its first character. A step whose text is all blank and whose speed gives no
// pause waits up to kIdleWaitMs for a key after its closing columns.
// Endings: an open phrase file is closed; after a key or ZoomAbort PaintForm repaints the
// form and CurrentRecord receives ShownRecord again (MessageLine becomes FileMessage after
// ZoomAbort); after a missing glyph nothing is restored or repainted.
ZoomEnding ZoomRun(ZoomState& zoom, forms::FormState& form, PhraseFiles files);

// How the drawing of one text ended.
enum class TextEnding {
  kDrawn,         // drawn whole, with its closing blank columns
  kKey,           // a key was waiting before a character
  kGlyphMissing,  // a character without a glyph in the set of field 8
};

// One step's text: ZoomText up to ZoomTextLen and the blank after it, each character's 15
// glyph columns and 4 blank ones scrolled in, the decoration after the first character, 8
// blank columns after the last; a blank text at speed 0 then waits up to kIdleWaitMs for a
// key. The glyphs are looked up under field 8 of CurrentRecord in the open glyph files. A
// missing glyph leaves the look-up's key in `glyph_key` and draws nothing more.
TextEnding DrawZoomText(ZoomState& zoom, forms::FormState& form, keyed::Kit& kit,
                        std::string* glyph_key);

// The ending of a missing glyph: MessageLine becomes "Error Finding Letter" and the key, written
// in red at column 2 of row 25.
void ReportGlyphMissing(forms::FormState& form, const std::string& glyph_key);

// Tells the run's observer of an event (ZoomState::ObserveForTests), if there is one.
void Observe(ZoomState& zoom, ZoomEvent event);

// The pause of one scroll step: the low 16 bits of ZoomSpeed x 50, in milliseconds.
unsigned ScrollPauseMs(const ZoomState& zoom);

// One step of the zoom area: waits ScrollPauseMs, shifts the nine display lines of
// CurrentRecord one position left (position 78 becomes blank) and paints them.
void ScrollStep(ZoomState& zoom, forms::FormState& form);

// Once per text: blanks column 1 of rows 7..15, MessageLine (79 blanks) and rows 1..6 and
// 16..25 from column 1, then writes field 7 at column 10 of row 2, 3 or 4 in a random colour
// from 1 to 8.
void DrawDecoration(forms::FormState& form);

}  // namespace phrase

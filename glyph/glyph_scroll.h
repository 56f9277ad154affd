// `GlyphScroll`, KESTOVA's F1 command: asks for a speed, then shows the stored glyphs one after
// another in the form, in the order of "KESTOVA.I3" (character set, then character, all sets),
// from the index's current position and round again, until a key is pressed. The key is read
// and thrown away; it runs no command, and Esc does not end the program. Never writes a file.
//
// The glyph shown is CurrentRecord, so the last one shown stays the current record; the
// index's position stays on it, and the next preview, Next or Prev go on from there.
#pragma once

#include <cstdint>
#include <string_view>

#include "forms/program.h"

namespace glyph {

constexpr std::string_view kSpeedPrompt = "SPEED (1-10): ";
constexpr std::string_view kStopHint = "Depress Any Key To Stop";
constexpr int kPromptColumn = 30;
constexpr int kPromptRow = 2;
constexpr int kPromptBlanks = 20;       // columns 30 to 49 are blanked when the preview stops
constexpr int kStopMessageBlanks = 77;  // MessageLine when the preview stops
constexpr int32_t kMaxSpeed = 10;
constexpr int kMillisecondsPerSpeed = 300;
// A preview with no pause and nothing to show (an empty index, or the step past the last
// glyph) waits this long for a key instead of polling at once, so that it never spins a core.
constexpr unsigned kIdleWaitMs = 50;

// The speed a typed line gives: its value as a whole number (forms::ParseWholeNumber), 1 when
// it is none (empty, blanks only, anything after the digits, out of the 32-bit range), and
// 10 when it is larger. Values below 1 are kept.
int32_t SpeedOf(std::string_view typed);

// The pause between two glyphs: speed * 300 ms reduced modulo 65536, so 0 gives no pause and
// a negative speed wraps (-1 gives 65236).
unsigned PauseOf(int32_t speed);

// The three stages of the preview, in the order GlyphScroll runs them.

// Writes the prompt at column 30 of row 2 in the current colour, reads a line with echo into
// MessageLine (its first 79 characters), writes the speed it gives back over the first
// characters typed (column 44 of row 2) and then "Depress Any Key To Stop" from column 1 of
// row 25, leaving that text in MessageLine. Returns the speed.
int32_t AskSpeed(forms::Program& program);

// One step: IndexStepNext on "KESTOVA.I3"; when it finds an entry, the record is read into
// CurrentRecord, the current date and time are set into fields 1 and 2 as a pass of the main
// loop sets them, and the record is shown. False when the step found nothing (an empty index,
// or past the last entry, which clears the position so that the next step starts again).
bool ShowNextGlyph(forms::Program& program);

// Blanks columns 30 to 49 of row 2, sets MessageLine to 77 blanks, and reads the waiting key
// and throws it away (both codes of an extended key).
void StopScroll(forms::Program& program);

// The whole command: AskSpeed, then, while no key is waiting, a pause and a step, then
// StopScroll. Stops at once when the console reports that the program ended.
void GlyphScroll(forms::Program& program);

}  // namespace glyph

// Inside the console: what the generic code asks of the terminal backend. Not for callers
// outside console/.
#pragma once

#include "console/console.h"

namespace console {

// Rings the bell: counted on every console, heard on a terminal.
void Bell(Console& con);

// The terminal backend (terminal.cpp); each requires con.kind == kTerminal.
// Draws what changed in the model since the last draw and puts the terminal cursor on the
// model's cursor.
void TerminalDraw(Console& con);
// Waits up to `max_ms` (forever when negative) for a key; true when one is queued. Draws first.
bool TerminalKeyWaiting(Console& con, int max_ms);
// Takes the first queued key; requires TerminalKeyWaiting to have said true.
KeyCode TerminalTakeKey(Console& con);
// Sleeps `ms` without spinning; keys typed meanwhile stay queued. Draws first.
void TerminalSleep(Console& con, unsigned ms);
void TerminalBeep(Console& con);

}  // namespace console

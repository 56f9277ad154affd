// Field input: the form editor of both programs. Keys move the cursor between the fields of the
// form and typed characters overwrite the screen image in place (there is no insert mode and
// no deletion) until Enter, Esc, Ctrl-D, F1 to F10, PgUp or PgDn ends the input. The record is
// not touched: `TakeRecord` copies the screen image into it afterwards.
//
// `LastKey` after a key: Enter 13, Esc 27, Tab 9, an extended key its second code (F1..F10
// 59..68, PgUp 73, PgDn 81, arrows, Home, End, Shift-Tab 15, ...), a character key (Ctrl-D
// included) 32.
#pragma once

#include <cstdint>

#include "forms/form.h"

namespace forms {

// The way input moves between fields.
enum class Direction { kForward, kBackward };

// The field input enters when it moves onto `field` (FirstField at the least) in `direction`:
// past protected fields, towards lower numbers when moving backward and otherwise towards
// higher ones (a protected first or last field turns the move around). Sets the text colour
// from that field's colour letter (input map; an unknown letter leaves the colour); does not
// move the cursor. Requires 1 <= field <= FieldCount.
int EnterField(FormState& form, int field, Direction direction);

// Runs the editor from the start of CurField until a key ends it. Returns LastKey and leaves
// it in `form.LastKey`, the cursor's field in `form.CurField` and the edits in the screen
// image. Also returns when the console reports the program ended (a key read then gives Esc).
uint8_t FieldInput(FormState& form);

}  // namespace forms

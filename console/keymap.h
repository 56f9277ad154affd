// Keys as the terminal reports them, turned into the PC keyboard's codes.
#pragma once

#include <cstdint>

#include "console/console.h"

namespace console {

// The PC key for one curses input: `function_key` when get_wch returned KEY_CODE_YES and
// `code` is a KEY_* value, else `code` is the wide character read. Control characters 1..31
// come as themselves (the terminal is raw), 127 and KEY_BACKSPACE as Backspace 8, printable
// ASCII as itself, other Unicode as its code page 437 byte 128..255. Function and cursor keys
// give Ext(second code). 0 when the input has no PC key (it is then ignored).
KeyCode KeyFromCurses(bool function_key, uint32_t code);

}  // namespace console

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

// The DOS scan code of Alt with the key of this character (either letter case): Alt-Q 16 ...
// Alt-P 25, Alt-A 30 ... Alt-L 38, Alt-Z 44 ... Alt-M 50, Alt-1 120 ... Alt-9 128, Alt-0 129,
// Alt-- 130, Alt-= 131. 0 for a key without one.
uint8_t AltScanCode(uint32_t character);

// An Alt key arrives from the terminal as Esc and then the key; this long after an Esc a key
// that has not come makes the Esc a key of its own.
constexpr int kAltDelayMs = 25;

// One input of get_wch: a KEY_* value (function_key) or a wide character.
struct CursesInput {
  bool function_key = false;
  uint32_t code = 0;
};

// What the terminal's input makes, one input at a time. The raw terminal delivers every
// control key, but two are the shell's: Ctrl-C asks the program to end, Ctrl-Z to suspend.
struct KeyDecoder {
  bool after_esc = false;  // an Esc came and waits for what follows it
};
struct DecodedInput {
  KeyCode keys[2] = {0, 0};  // the keys for the program, in order
  int count = 0;
  bool end_request = false;  // Ctrl-C
  bool suspend = false;      // Ctrl-Z
};
// Decodes the next input, or, with `input` null, that nothing came within kAltDelayMs of an
// Esc (the Esc then is a key). After an Esc: a character with an Alt code gives Ext(that code);
// Esc gives the first Esc and waits again; a function key gives Esc and that key; Ctrl-C and
// Ctrl-Z act as alone; any other input is Alt with a key that has no code, and gives nothing.
// Inputs without a PC key (KeyFromCurses 0) give nothing.
DecodedInput DecodeInput(KeyDecoder& decoder, const CursesInput* input);

}  // namespace console

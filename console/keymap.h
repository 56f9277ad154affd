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

// An Alt key arrives from the terminal as Esc and then the key; curses waits this long after
// an Esc for the rest of a key's sequence, and a key that has not come by then makes the Esc a
// key of its own. Curses does that one wait: what it hands over after an Esc is already there.
constexpr int kAltDelayMs = 25;

// One input of get_wch: a KEY_* value (function_key) or a wide character.
struct CursesInput {
  bool function_key = false;
  uint32_t code = 0;
};

// What the terminal's input makes, one input at a time. The raw terminal delivers every
// control key, but two are the shell's: Ctrl-C asks the program to end, Ctrl-Z to suspend.
//
// Curses turns the sequences of the keys it knows into function keys; any other escape
// sequence reaches the decoder byte by byte, and none of its bytes is a key: a CSI (Esc [),
// SS3 (Esc O), OSC (Esc ]), DCS (Esc P) or other string (Esc X, Esc ^, Esc _) is dropped up
// to its final byte (the string ones up to BEL or Esc \). A bracketed paste (CSI 200~ ...
// CSI 201~) is the one sequence that means something: the text inside it is typed. Mouse
// reports, asked for by some earlier program and never by this one, are dropped whole too:
// SGR ones (CSI < ... M) as any CSI, X10 ones (CSI M) with the three bytes that follow, also
// when curses has taken their start as its KEY_MOUSE.
enum class EscapeState : uint8_t {
  kNone,        // no escape under way
  kEsc,         // an Esc came and waits for what follows it
  kControl,     // inside a CSI or SS3 sequence, before its final byte
  kString,      // inside an OSC, DCS or other string, before its terminator
  kStringEsc,   // an Esc inside a string: a backslash after it ends the string
  kMouse,       // curses saw the start of a mouse report (KEY_MOUSE); its rest follows
  kMouseBytes,  // inside an X10 mouse report (CSI M and three bytes), `length` bytes to go
};
struct KeyDecoder {
  EscapeState state = EscapeState::kNone;
  uint32_t introducer = 0;  // the byte after the Esc of the sequence under way
  int length = 0;           // bytes of the sequence after the introducer
  char parameters[8] = {};  // the first bytes after a CSI's bracket, to tell a paste's marks
  bool pasting = false;     // inside a bracketed paste
};
struct DecodedInput {
  KeyCode keys[2] = {0, 0};  // the keys for the program, in order
  int count = 0;
  bool end_request = false;  // Ctrl-C
  bool suspend = false;      // Ctrl-Z
};
// Decodes the next input, or, with `input` null, that nothing more came in time (see
// PendingWaitMs): a lone Esc then is a key, an introducer alone is Alt with that key, and a
// sequence cut short is dropped. After an Esc: a character with an Alt code gives Ext(that
// code); Esc gives the first Esc and waits again; a function key gives Esc and that key;
// Ctrl-C and Ctrl-Z act as alone; the introducers above start a sequence; any other input is
// Alt with a key that has no code, and gives nothing. Inside a paste every character is typed
// as itself (Ctrl-C and Ctrl-Z still act) and an Esc only starts a sequence (the paste's end),
// never a key. Inputs without a PC key (KeyFromCurses 0) give nothing.
DecodedInput DecodeInput(KeyDecoder& decoder, const CursesInput* input);

// How long to wait for the next input before telling DecodeInput that none came: -1 when no
// sequence is under way (wait as long as the caller likes), 0 right after an Esc (curses has
// already waited kAltDelayMs for what follows it, so what is not there now is not coming),
// kAltDelayMs inside a sequence.
int PendingWaitMs(const KeyDecoder& decoder);

}  // namespace console

/*
 * Turns curses input into PC key codes in two stages: a stateless lookup for each input, and a
 * small decoder that joins an Esc with what follows it. DecodeInput first maps the input with
 * KeyFromCurses; only for a character after a waiting Esc does it go back to the raw code and ask
 * AltScanCode. The waiting Esc in the decoder is the one state kept between calls, so inputs must
 * arrive in order with the same decoder, and a null input releases the Esc.
 */
#include "console/keymap.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include "console/charset.h"

namespace console {

KeyCode KeyFromCurses(bool function_key, uint32_t code) {
  if (!function_key) {
    if (code == 127) return kBackspace;
    if (code >= 1 && code < 127) return static_cast<KeyCode>(code);
    // Character 0 reaches this line too and becomes -1, so it gives no key.
    const int byte = code >= 128 ? Cp437FromUnicode(static_cast<char32_t>(code)) : -1;
    return byte < 0 ? 0 : static_cast<KeyCode>(byte);
  }
  const int key = static_cast<int>(code);
  // The codes of F1 to F10 run on without a gap, so F3 gives kScanF1 + 2; F11 and F12 have
  // constants of their own below.
  if (key >= KEY_F(1) && key <= KEY_F(10))
    return Ext(static_cast<uint8_t>(kScanF1 + key - KEY_F(1)));
  switch (key) {
    case KEY_F(11):
      return Ext(kScanF11);
    case KEY_F(12):
      return Ext(kScanF12);
    case KEY_ENTER:
      return kEnter;
    case KEY_BACKSPACE:
      return kBackspace;
    case KEY_BTAB:
      return Ext(kScanShiftTab);
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      return Ext(kScanHome);
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
      return Ext(kScanEnd);
    case KEY_PPAGE:
    case KEY_A3:
      return Ext(kScanPgUp);
    case KEY_NPAGE:
    case KEY_C3:
      return Ext(kScanPgDn);
    case KEY_UP:
      return Ext(kScanUp);
    case KEY_DOWN:
      return Ext(kScanDown);
    case KEY_LEFT:
      return Ext(kScanLeft);
    case KEY_RIGHT:
      return Ext(kScanRight);
    case KEY_IC:
      return Ext(kScanIns);
    case KEY_DC:
      return Ext(kScanDel);
    default:
      return 0;
  }
}

uint8_t AltScanCode(uint32_t character) {
  // The rows of the PC keyboard, each with the scan code of its first key.
  struct Row {
    const char* keys;
    uint8_t first;
  };
  static constexpr Row kRows[] = {
      {"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}, {"1234567890-=", 120}};
  if (character >= 'a' && character <= 'z') character -= 'a' - 'A';
  for (const Row& row : kRows) {
    // Keys in a row have consecutive scan codes: 'e' becomes 'E', index 2 in the first row, giving
    // 16 + 2 = 18.
    for (int i = 0; row.keys[i]; ++i) {
      if (static_cast<uint32_t>(row.keys[i]) == character)
        return static_cast<uint8_t>(row.first + i);
    }
  }
  return 0;
}

DecodedInput DecodeInput(KeyDecoder& decoder, const CursesInput* input) {
  DecodedInput out;
  // At most two keys come from one input, a waiting Esc and a function key, which is just what
  // `keys` holds.
  auto give = [&out](KeyCode key) { out.keys[out.count++] = key; };
  if (!input) {
    if (decoder.after_esc) give(kEsc);
    decoder.after_esc = false;
    return out;
  }
  const KeyCode key = KeyFromCurses(input->function_key, input->code);
  // Tested before the Esc state and without changing it, so an Esc already waiting still waits
  // afterwards.
  if (key == 3) {
    out.end_request = true;
    return out;
  }
  if (key == 26) {
    out.suspend = true;
    return out;
  }
  const bool esc = !input->function_key && key == kEsc;
  if (decoder.after_esc) {
    if (esc) {
      give(kEsc);  // and this one waits in its turn
      return out;
    }
    decoder.after_esc = false;
    if (input->function_key) {
      give(kEsc);
      if (key != 0) give(key);
      return out;
    }
    // The Esc is used up as the Alt prefix and not delivered: Esc then 'x' gives only Ext(45).
    if (const uint8_t scan = AltScanCode(input->code)) give(Ext(scan));
    return out;
  }
  if (esc) {
    decoder.after_esc = true;
    return out;
  }
  if (key != 0) give(key);
  return out;
}

}  // namespace console

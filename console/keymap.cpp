#include "console/keymap.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <string_view>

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

namespace {

// The bytes after an Esc that open a sequence rather than make an Alt key (when more follows).
bool OpensControl(uint32_t c) {
  return c == '[' || c == 'O';
}
bool OpensString(uint32_t c) {
  return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
}

// Back to no sequence under way; a paste goes on.
void EndSequence(KeyDecoder& d) {
  d.state = EscapeState::kNone;
  d.introducer = 0;
  d.length = 0;
}

// A CSI or SS3 has come to its final byte: CSI 200~ and 201~ open and close a paste.
void FinishControl(KeyDecoder& d, uint32_t final_byte) {
  if (d.introducer == '[' && final_byte == '~' && d.length == 3) {
    const std::string_view parameters(d.parameters, 3);
    if (parameters == "200") d.pasting = true;
    if (parameters == "201") d.pasting = false;
  }
  EndSequence(d);
}

}  // namespace

DecodedInput DecodeInput(KeyDecoder& decoder, const CursesInput* input) {
  DecodedInput out;
  auto give = [&out](KeyCode key) { out.keys[out.count++] = key; };
  KeyDecoder& d = decoder;
  if (!input) {
    if (d.state == EscapeState::kEsc && !d.pasting) give(kEsc);
    // An introducer alone was Alt with that key (Esc O is Alt-O); a sequence cut short of its
    // end is dropped.
    if ((d.state == EscapeState::kControl || d.state == EscapeState::kString) && d.length == 0 &&
        !d.pasting) {
      if (const uint8_t scan = AltScanCode(d.introducer)) give(Ext(scan));
    }
    EndSequence(d);
    return out;
  }
  const KeyCode key = KeyFromCurses(input->function_key, input->code);
  if (key == 3) {
    out.end_request = true;
    return out;
  }
  if (key == 26) {
    out.suspend = true;
    return out;
  }
  const uint32_t code = input->function_key ? 0 : input->code;
  const bool esc = !input->function_key && code == kEsc;
  switch (d.state) {
    case EscapeState::kNone:
      break;
    case EscapeState::kEsc:
      if (esc) {
        if (!d.pasting) give(kEsc);  // and this one waits in its turn
        return out;
      }
      if (input->function_key) {
        EndSequence(d);
        if (!d.pasting) give(kEsc);
        if (input->code == KEY_MOUSE) d.state = EscapeState::kMouse;
        if (key != 0) give(key);
        return out;
      }
      if (OpensControl(code) || OpensString(code)) {
        d.state = OpensControl(code) ? EscapeState::kControl : EscapeState::kString;
        d.introducer = code;
        d.length = 0;
        return out;
      }
      EndSequence(d);
      if (d.pasting) {
        if (key != 0) give(key);
      } else if (const uint8_t scan = AltScanCode(code)) {
        give(Ext(scan));
      }
      return out;
    case EscapeState::kControl:
      // Parameter and intermediate bytes (0x20-0x3F) go on, a final byte (0x40-0x7E) ends
      // it; a second bracket at the start is the Linux console's function keys (Esc [ [ A).
      if (!input->function_key && code >= 0x20 && code <= 0x7E) {
        if (code == 'M' && d.introducer == '[' && d.length == 0) {
          d.state = EscapeState::kMouseBytes;  // X10: button, column, row follow as bytes
          d.length = 3;
        } else if (code >= 0x40 && !(code == '[' && d.introducer == '[' && d.length == 0)) {
          FinishControl(d, code);
        } else {
          if (d.length < static_cast<int>(sizeof d.parameters)) {
            d.parameters[d.length] = static_cast<char>(code);
          }
          if (d.length < 1000) ++d.length;
        }
        return out;
      }
      // Anything else cannot be part of the sequence: it is dropped and the input taken anew.
      EndSequence(d);
      break;
    case EscapeState::kString:
      if (esc) {
        d.state = EscapeState::kStringEsc;
      } else if (code == 7 || code == 0x9C) {
        EndSequence(d);  // BEL or the one-character string terminator
      } else if (d.length < 1000) {
        ++d.length;
      }
      return out;
    case EscapeState::kStringEsc:
      if (code == '\\') {
        EndSequence(d);
        return out;
      }
      // The string was cut short by the Esc of something new.
      EndSequence(d);
      d.state = EscapeState::kEsc;
      return DecodeInput(d, input);
    case EscapeState::kMouse:
      // Curses took "CSI <" or "CSI M" as the report's start: an SGR report goes on with
      // digits and semicolons, an X10 one with its three bytes.
      if (!input->function_key && ((code >= '0' && code <= '9') || code == ';')) {
        d.state = EscapeState::kControl;
        d.introducer = '[';
        d.length = 1;
      } else {
        d.state = EscapeState::kMouseBytes;
        d.length = 3;
      }
      return DecodeInput(d, input);
    case EscapeState::kMouseBytes:
      if (!input->function_key) {
        if (--d.length == 0) EndSequence(d);
        return out;
      }
      EndSequence(d);
      break;
  }
  if (input->function_key && input->code == KEY_MOUSE) {
    d.state = EscapeState::kMouse;
    return out;
  }
  if (esc) {
    d.state = EscapeState::kEsc;
    return out;
  }
  if (key != 0) give(key);
  return out;
}

int PendingWaitMs(const KeyDecoder& decoder) {
  switch (decoder.state) {
    case EscapeState::kNone:
      return -1;
    case EscapeState::kEsc:
      return 0;
    default:
      return kAltDelayMs;
  }
}

}  // namespace console

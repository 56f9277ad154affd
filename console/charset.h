// Code page 437, the PC's character set, and how a terminal shows it.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// The Unicode character that shows a cell byte: box drawing, blocks, accented letters, and the
// PC's glyphs for the control codes 1..31 and 127. 0 and 255 show as a blank.
char32_t Cp437ToUnicode(uint8_t byte);
// A plain ASCII stand-in for a cell byte, for terminals without UTF-8: + - | for lines and
// corners, # for blocks, the bare letter for an accented one.
char Cp437ToAscii(uint8_t byte);
// The byte 128..255 whose glyph is `c`, or -1 when code page 437 has none there.
int Cp437FromUnicode(char32_t c);
// Appends the UTF-8 bytes of `c`, a character of the Basic Multilingual Plane (every character
// Cp437ToUnicode gives is one).
void AppendUtf8(std::string& out, char32_t c);

}  // namespace console

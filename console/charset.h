// Code page 437, the PC's character set, and how a terminal shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The Unicode character that shows a cell byte: box drawing, blocks, accented letters, and the
// PC's glyphs for the control codes 1..31 and 127. 0 and 255 show as a blank.
char32_t Cp437ToUnicode(uint8_t byte);
// A plain ASCII stand-in for a cell byte, for terminals without UTF-8: + - | for lines and
// corners, # for blocks, the bare letter for an accented one.
char Cp437ToAscii(uint8_t byte);
// The byte 128..255 whose glyph is `c`, or -1 when code page 437 has none there.
int Cp437FromUnicode(char32_t c);
// The byte that shows `c`: ASCII and its control codes as themselves, the PC's pictures of
// 1..31 and 127 as those codes, then Cp437FromUnicode. -1 when code page 437 has none.
int Cp437OfCharacter(char32_t c);

// Decodes UTF-8. False, leaving `out` unspecified, when `bytes` is not well-formed UTF-8
// (overlong forms, surrogates and code points past U+10FFFF included).
bool DecodeUtf8(std::string_view bytes, std::u32string* out);

// A line of a text file in code page 437, its first `max_characters` characters at most. A line
// that is well-formed UTF-8 and holds a multi-byte sequence is decoded, each character the code
// page lacks becoming '?' and appended to `lacking` (when given; repeats kept). Any other line,
// ASCII alone or not UTF-8 (code page 437 bytes as a PC wrote them), is taken byte for byte.
std::string Cp437OfTextLine(std::string_view line, size_t max_characters,
                            std::u32string* lacking = nullptr);
// Appends the UTF-8 bytes of `c`, a code point up to U+10FFFF.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace console

// Code page 437 and Unicode as the glyphfont tool meets them: FIGlet fonts name characters and
// draw cells in Unicode (or Latin-1), the glyph files hold code page 437 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/charset.h"

namespace glyphfont {

// The Unicode character of a code page 437 byte: ASCII as itself, the PC's pictures for 1..31
// and 127, the accented letters, lines and blocks for 128..254, and the no-break space for 255.
// 0 has no picture and gives U+0000.
char32_t UnicodeOfCp437(uint8_t byte);

// The code page 437 byte of a Unicode character, or -1 when the code page has none. Besides
// every character UnicodeOfCp437 gives, the control codes U+0001..U+001F and U+007F stand for
// the bytes of the same value. U+0000 gives -1.
int Cp437OfUnicode(char32_t c);

// The code page 437 byte that best stands in for a character the code page lacks, for drawing a
// cell: fullwidth forms by their ASCII letters, circled letters and digits by the plain ones,
// heavy and rounded lines by the single ones, quadrants, eighth blocks and braille by half or
// full blocks. -1 when no stand-in is known.
int ApproximateCp437(char32_t c);

// UTF-8 is the console's (console/charset.h): DecodeUtf8 refuses what is not well-formed,
// AppendUtf8 writes any code point.
using console::AppendUtf8;
using console::DecodeUtf8;
// Each byte as the Latin-1 character of that value.
std::u32string DecodeLatin1(std::string_view bytes);
// A character for a message: its code point and itself, "U+20AC €".
std::string DescribeUnicode(char32_t c);

}  // namespace glyphfont

#include "tools/glyphfont/codepage.h"

#include <array>
#include <cstdio>

#include "console/charset.h"

namespace glyphfont {
namespace {

struct StandIn {
  char32_t from;
  uint8_t to;
};

// Characters code page 437 lacks, with the byte that draws most like them.
constexpr StandIn kStandIns[] = {
    // heavy, rounded and half lines by the single lines
    {U'━', 196},
    {U'┃', 179},
    {U'┏', 218},
    {U'┓', 191},
    {U'┗', 192},
    {U'┛', 217},
    {U'┣', 195},
    {U'┫', 180},
    {U'┳', 194},
    {U'┻', 193},
    {U'╋', 197},
    {U'╭', 218},
    {U'╮', 191},
    {U'╯', 217},
    {U'╰', 192},
    {U'╴', 196},
    {U'╵', 179},
    {U'╶', 196},
    {U'╷', 179},
    {U'╸', 196},
    {U'╹', 179},
    {U'╺', 196},
    {U'╻', 179},
    {U'┄', 196},
    {U'┅', 196},
    {U'┆', 179},
    {U'┇', 179},
    {U'┈', 196},
    {U'┉', 196},
    {U'┊', 179},
    {U'┋', 179},
    // eighth blocks and quadrants by half and full blocks
    {U'▁', '_'},
    {U'▂', '_'},
    {U'▃', 220},
    {U'▅', 220},
    {U'▆', 220},
    {U'▇', 219},
    {U'▉', 219},
    {U'▊', 219},
    {U'▋', 221},
    {U'▍', 221},
    {U'▎', 221},
    {U'▏', 221},
    {U'▔', 223},
    {U'▕', 222},
    {U'▖', 220},
    {U'▗', 220},
    {U'▘', 223},
    {U'▝', 223},
    {U'▙', 219},
    {U'▛', 219},
    {U'▜', 219},
    {U'▟', 219},
    {U'▚', 177},
    {U'▞', 177},
    // circles and a few signs
    {U'⊕', 'O'},
    {U'⊖', 'O'},
    {U'⊘', 'O'},
    {U'⊙', 'O'},
    {U'⊛', 'O'},
    {U'⊜', 'O'},
    {U'⓪', '0'},
    {U'¦', '|'},
    {U'¯', '-'},
    {U'₩', 'W'},
    {U'\u00AD', '-'},
};

}  // namespace

char32_t UnicodeOfCp437(uint8_t byte) {
  if (byte == 0) return 0;
  if (byte == 255) return U'\u00A0';  // the console shows it as a blank; a font keeps it apart
  if (byte >= 32 && byte < 127) return byte;
  return console::Cp437ToUnicode(byte);
}

int Cp437OfUnicode(char32_t c) {
  return c == 0 ? -1 : console::Cp437OfCharacter(c);
}

int ApproximateCp437(char32_t c) {
  if (c >= U'！' && c <= U'～') return static_cast<int>(c - 0xFEE0);  // fullwidth forms
  if (c >= U'Ⓐ' && c <= U'Ⓩ') return 'A' + static_cast<int>(c - U'Ⓐ');
  if (c >= U'ⓐ' && c <= U'ⓩ') return 'a' + static_cast<int>(c - U'ⓐ');
  if (c >= U'①' && c <= U'⑨') return '1' + static_cast<int>(c - U'①');
  if (c >= 0x2800 && c <= 0x28FF) {  // braille: the dots of the upper and the lower half
    const unsigned dots = c - 0x2800;
    const bool upper = dots & 0x1B, lower = dots & 0xE4;
    return upper && lower ? 219 : upper ? 223 : lower ? 220 : ' ';
  }
  for (const StandIn& s : kStandIns) {
    if (s.from == c) return s.to;
  }
  return -1;
}

std::u32string DecodeLatin1(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

std::string DescribeUnicode(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X ", static_cast<unsigned>(c));
  std::string text = code;
  AppendUtf8(text, c);
  return text;
}

}  // namespace glyphfont

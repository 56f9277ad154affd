/*
 * Converts between code page 437 bytes, Unicode characters, plain ASCII and UTF-8. Two tables,
 * indexed by glyph position, serve both directions: a byte picks its entry directly, while a
 * character is found by a linear search that gives back the index. Text lines pass through
 * DecodeUtf8 first and then, character by character, through Cp437OfCharacter. Nothing here keeps
 * state between calls.
 */
#include "console/charset.h"

#include <algorithm>

namespace console {
namespace {

// Glyphs of 0..31, then 128..255, as the PC's screen draws them.
constexpr char32_t kLow[33] = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
// Entry i belongs to byte 128 + i, so the order must not change; the extra element holds the
// terminator. The last entry lets U+00A0 map back to 255, although Cp437ToUnicode shows 255 as an
// ordinary blank.
constexpr char32_t kHigh[129] =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

constexpr char kLowAscii[33] = " oo****.#o#*****><|!PS_|^v><L-^v";
constexpr char kHighAscii[129] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++-++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><()/=o..vn2# ";

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
  if (byte < 32) return kLow[byte];
  if (byte == 127) return U'⌂';
  if (byte < 128) return byte;
  if (byte == 255) return U' ';
  return kHigh[byte - 128];
}

char Cp437ToAscii(uint8_t byte) {
  if (byte < 32) return kLowAscii[byte];
  if (byte == 127) return '^';
  if (byte < 128) return static_cast<char>(byte);
  return kHighAscii[byte - 128];
}

int Cp437FromUnicode(char32_t c) {
  for (int i = 0; i < 128; ++i) {
    if (kHigh[i] == c) return 128 + i;
  }
  return -1;
}

int Cp437OfCharacter(char32_t c) {
  if (c < 128) return static_cast<int>(c);
  if (c == U'⌂') return 127;
  for (int i = 1; i < 32; ++i) {
    if (kLow[i] == c) return i;
  }
  return Cp437FromUnicode(c);
}

bool DecodeUtf8(std::string_view bytes, std::u32string* out) {
  out->clear();
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    int extra;
    char32_t c;
    if (b < 0x80) {
      out->push_back(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07;
    } else {
      return false;
    }
    // All continuation bytes must exist before the loop reads them: a lone C3 at the end needs one
    // more and is refused here.
    if (i + extra >= bytes.size()) return false;  // cut short
    for (int k = 1; k <= extra; ++k) {
      const uint8_t next = static_cast<uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Indexed by the number of continuation bytes, this is the least value that needs such a
    // length. E0 80 AF gives 0x2F, below 0x800, and is refused as overlong.
    const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out->push_back(c);
    i += extra + 1;
  }
  return true;
}

std::string Cp437OfTextLine(std::string_view line, size_t max_characters, std::u32string* lacking) {
  const bool multi_byte =
      std::any_of(line.begin(), line.end(), [](char b) { return static_cast<uint8_t>(b) >= 0x80; });
  std::u32string decoded;
  // A lone byte 0x82 cannot start a UTF-8 sequence, so such a line keeps its bytes.
  if (!multi_byte || !DecodeUtf8(line, &decoded)) {
    return std::string(line.substr(0, max_characters));
  }
  // Cutting after decoding counts characters, not bytes, and keeps characters beyond the limit out
  // of `lacking`.
  decoded.resize(std::min(decoded.size(), max_characters));
  std::string text;
  text.reserve(decoded.size());
  for (char32_t c : decoded) {
    const int byte = Cp437OfCharacter(c);
    if (byte < 0 && lacking) lacking->push_back(c);
    text.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return text;
}

// The lead byte carries the top bits and each later byte six more: U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace console

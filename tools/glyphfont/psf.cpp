/*
 * Reads a PSF 1 or PSF 2 font, gzipped or plain, and redraws its dots as pictures of block
 * characters for code page 437 bytes. ImportConsoleFont picks the parser by the magic bytes; the
 * parser fills a ConsoleFont with a view of the bitmaps and a map from code points to glyph
 * numbers. The bytes 1 to 255 are then looked up in that map, or used as glyph numbers when the
 * font has no table, and Draw scales and places each bitmap found. Since the bitmaps are views,
 * the input or its unpacked copy has to outlive the ConsoleFont.
 */
#include "tools/glyphfont/psf.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "tools/glyphfont/codepage.h"
#include "tools/glyphfont/zip_reader.h"

namespace glyphfont {
namespace {

constexpr char kInk = '\xDB';  // the solid block

bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

bool LooksGzipped(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0x1F &&
         static_cast<uint8_t>(bytes[1]) == 0x8B;
}

bool IsPsf1(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0x36 &&
         static_cast<uint8_t>(bytes[1]) == 0x04;
}

bool IsPsf2(std::string_view bytes) {
  return bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\x72\xB5\x4A\x86", 4);
}

// The whole of a gzip stream (members one after another, as gzip itself reads them).
bool Gunzip(std::string_view packed, std::string* out, std::string* error) {
  out->clear();
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return Fail(error, "cannot start inflating");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  char buffer[16384];
  int result = Z_OK;
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    out->append(buffer, sizeof buffer - stream.avail_out);
    // Checked after each chunk, so a small file that unpacks to something huge is stopped at most
    // one buffer past the limit.
    if (out->size() > kMaxUnzippedSize) {
      inflateEnd(&stream);
      return Fail(error, "the gzipped font unpacks to more than " +
                             std::to_string(kMaxUnzippedSize >> 20) + " MiB");
    }
    if (result == Z_STREAM_END) {
      if (stream.avail_in == 0) break;
      // inflateReset keeps next_in and avail_in, so reading goes on where the last member ended.
      // Leftover bytes that are no gzip member make the next inflate fail, and the font is
      // refused.
      if (inflateReset(&stream) != Z_OK) break;  // another member follows
      continue;
    }
    // Input used up with room left in the buffer means that nothing more can come. When the buffer
    // is exactly full, output may still be pending, so the loop goes round again.
    if (stream.avail_in == 0 && stream.avail_out != 0) {
      result = Z_BUF_ERROR;  // the input ended inside the stream
      break;
    }
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END)
    return Fail(error, "damaged gzip stream: the font cannot be unpacked");
  return true;
}

// Does no bounds check: the caller makes sure that four bytes exist at `at`, as ParsePsf2 does
// with its test for 32 bytes. The bytes 00 02 00 00 give 512.
uint32_t Le32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<uint8_t>(bytes[at + k]);
  return value;
}

// A console font as read: where the bitmaps of its glyphs lie and the code points each draws.
struct ConsoleFont {
  int width = 0, height = 0;
  size_t row_bytes = 0;
  std::string_view bitmaps;  // `count` glyphs of height * row_bytes bytes each
  size_t count = 0;
  bool has_table = false;
  std::map<char32_t, size_t> glyph_of;  // code point -> first glyph that draws it
};

// `glyph` has to be below `count`; ReadGlyphs has checked that the bitmaps up to there exist.
std::string_view GlyphBitmap(const ConsoleFont& font, size_t glyph) {
  const size_t size = font.height * font.row_bytes;
  return font.bitmaps.substr(glyph * size, size);
}

// try_emplace leaves an existing entry alone, so the lowest glyph number wins when several glyphs
// claim one code point.
void Map(ConsoleFont* font, char32_t code, size_t glyph) {
  font->glyph_of.try_emplace(code, glyph);
}

bool ReadGlyphs(std::string_view bytes, size_t start, size_t count, ConsoleFont* font,
                std::string* error) {
  const uint64_t size = static_cast<uint64_t>(font->height) * font->row_bytes;
  // Dividing the bytes left by the glyph size, instead of multiplying by `count`, keeps a huge
  // count from overflowing. The size is not 0, as both parsers refuse a height of 0 beforehand.
  // For example, 256 glyphs of 8 rows need 2048 bytes from `start`.
  if (start > bytes.size() || (bytes.size() - start) / size < count) {
    return Fail(error, "damaged console font: the file ends inside its " + std::to_string(count) +
                           " glyphs");
  }
  font->bitmaps = bytes.substr(start, count * size);
  font->count = count;
  return true;
}

bool ParsePsf1(std::string_view bytes, ConsoleFont* font, std::string* error) {
  if (bytes.size() < 4) return Fail(error, "damaged console font: the PSF 1 header is cut short");
  const uint8_t mode = static_cast<uint8_t>(bytes[2]);
  font->width = 8;
  font->height = static_cast<uint8_t>(bytes[3]);
  font->row_bytes = 1;
  if (font->height == 0) return Fail(error, "damaged console font: height 0");
  const size_t count = mode & 0x01 ? 512 : 256;
  if (!ReadGlyphs(bytes, 4, count, font, error)) return false;
  font->has_table = (mode & 0x06) != 0;
  if (!font->has_table) return true;
  // The table follows the glyphs directly: for 256 glyphs of 8 rows it starts at 4 + 2048 = 2052.
  size_t at = 4 + count * font->height;
  for (size_t glyph = 0; glyph < count; ++glyph) {
    bool in_sequences = false;
    while (true) {
      if (at + 2 > bytes.size()) {
        return Fail(error, "damaged console font: its Unicode table ends at glyph " +
                               std::to_string(glyph) + " of " + std::to_string(count));
      }
      const char32_t code = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                  << 8;
      at += 2;
      if (code == 0xFFFF) break;
      // The codes from here to the closing 0xFFFF are read past but not mapped, so 0041 FFFE 0041
      // 030A FFFF maps 0x41 alone. Reading on is needed to find where the next glyph's entry
      // starts.
      if (code == 0xFFFE) in_sequences = true;
      if (!in_sequences) Map(font, code, glyph);
    }
  }
  return true;
}

bool ParsePsf2(std::string_view bytes, ConsoleFont* font, std::string* error) {
  if (bytes.size() < 32) return Fail(error, "damaged console font: the PSF 2 header is cut short");
  const uint32_t header_size = Le32(bytes, 8), flags = Le32(bytes, 12), count = Le32(bytes, 16),
                 glyph_size = Le32(bytes, 20), height = Le32(bytes, 24), width = Le32(bytes, 28);
  // The limit of 1024 keeps the casts to int exact and a glyph within 128 * 1024 bytes. A header
  // longer than 32 bytes is accepted, and its extra bytes are skipped because the glyphs are read
  // from header_size on.
  if (header_size < 32 || width == 0 || height == 0 || width > 1024 || height > 1024) {
    return Fail(error, "damaged console font: header size " + std::to_string(header_size) + ", " +
                           std::to_string(width) + " x " + std::to_string(height) + " dots");
  }
  font->width = static_cast<int>(width);
  font->height = static_cast<int>(height);
  font->row_bytes = (width + 7) / 8;
  // Rows are padded to whole bytes: 12 dots take (12 + 7) / 8 = 2 bytes, so with 8 rows the header
  // has to say 16.
  if (glyph_size != font->row_bytes * height) {
    return Fail(error, "damaged console font: " + std::to_string(glyph_size) +
                           " bytes a glyph for " + std::to_string(width) + " x " +
                           std::to_string(height) + " dots");
  }
  if (count == 0) return Fail(error, "damaged console font: no glyphs");
  if (!ReadGlyphs(bytes, header_size, count, font, error)) return false;
  font->has_table = (flags & 0x01) != 0;
  if (!font->has_table) return true;
  size_t at = header_size + static_cast<size_t>(count) * glyph_size;
  for (size_t glyph = 0; glyph < count; ++glyph) {
    // The bytes 0xFF and 0xFE occur nowhere in UTF-8, so the end of an entry and the start of its
    // sequences can be found before decoding.
    const size_t end = bytes.find('\xFF', at);
    if (end == std::string_view::npos) {
      return Fail(error, "damaged console font: its Unicode table ends at glyph " +
                             std::to_string(glyph) + " of " + std::to_string(count));
    }
    std::string_view entry = bytes.substr(at, end - at);
    entry = entry.substr(0, entry.find('\xFE'));  // the sequences are not used
    std::u32string codes;
    if (!DecodeUtf8(entry, &codes)) {
      return Fail(error, "damaged console font: the Unicode table entry of glyph " +
                             std::to_string(glyph) + " is not UTF-8");
    }
    for (char32_t code : codes) Map(font, code, glyph);
    at = end + 1;
  }
  return true;
}

Picture Draw(const ConsoleFont& font, std::string_view bitmap, int columns_per_dot) {
  Picture picture = BlankPicture();
  const long drawn_width = static_cast<long>(font.width) * columns_per_dot;
  // The division rounds toward zero. Eight dots of two columns give (15 - 16) / 2 = 0, so just the
  // last column is cut; 18 dots of one column give -1, which cuts one column on the left and two
  // on the right.
  const long shift = (kColumns - drawn_width) / 2;  // negative: cut, the odd column on the right
  // A font of fewer than 9 rows ends on row index 7 and leaves index 8 blank: 6 rows start at 9 -
  // 1 - 6 = 2. ImportConsoleFont refuses taller fonts before drawing, so this does not go
  // negative.
  const int top = font.height == kRows ? 0 : kRows - 1 - font.height;
  for (int r = 0; r < font.height; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const long at = c - shift;
      if (at < 0 || at >= drawn_width) continue;
      const long dot = at / columns_per_dot;
      // Dot 9 of a row is in its second byte (9 / 8 = 1) under the mask 0x80 >> 1 = 0x40.
      const uint8_t byte = static_cast<uint8_t>(bitmap[r * font.row_bytes + dot / 8]);
      if (byte & (0x80 >> (dot % 8))) picture.rows[top + r][c] = kInk;
    }
  }
  return picture;
}

}  // namespace

bool LooksLikeConsoleFont(std::string_view file_bytes) {
  return LooksGzipped(file_bytes) || IsPsf1(file_bytes) || IsPsf2(file_bytes);
}

bool ImportConsoleFont(std::string_view file_bytes, GlyphFont* glyphs, ConsoleFontReport* report,
                       std::string* error) {
  glyphs->glyphs.clear();
  *report = ConsoleFontReport{};
  std::string unpacked;
  if (LooksGzipped(file_bytes)) {
    if (!Gunzip(file_bytes, &unpacked, error)) return false;
    // `unpacked` is declared outside this block because the font's bitmaps point into it until the
    // last Draw. Unpacking happens once: a gzip stream inside another ends as "not a console
    // font".
    file_bytes = unpacked;
  }
  ConsoleFont font;
  if (IsPsf1(file_bytes)) {
    if (!ParsePsf1(file_bytes, &font, error)) return false;
  } else if (IsPsf2(file_bytes)) {
    if (!ParsePsf2(file_bytes, &font, error)) return false;
  } else {
    return Fail(error, "not a console font: no PSF 1 or PSF 2 header");
  }
  report->width = font.width;
  report->height = font.height;
  report->unicode_table = font.has_table;
  // Comes after the report's size is filled in, so the caller can still see the dimensions of a
  // font that is too tall.
  if (font.height > kRows) {
    return Fail(error, "the font is " + std::to_string(font.height) +
                           " rows high; a glyph has only 9 rows");
  }
  // The lower limit matters for fonts wider than 16 dots, where the division gives 0 and Draw
  // would divide by it.
  report->columns_per_dot = std::max(1, 16 / font.width);
  for (int byte = 1; byte < 256; ++byte) {
    size_t glyph = static_cast<size_t>(byte);
    if (font.has_table) {
      auto found = font.glyph_of.find(UnicodeOfCp437(static_cast<uint8_t>(byte)));
      if (found == font.glyph_of.end()) {
        ++report->not_in_font;
        continue;
      }
      glyph = found->second;
    } else if (glyph >= font.count) {
      // Without a table, a font of 128 glyphs covers the bytes 1 to 127 and the other 128 are
      // counted here.
      ++report->not_in_font;
      continue;
    }
    glyphs->glyphs[static_cast<uint8_t>(byte)] =
        Draw(font, GlyphBitmap(font, glyph), report->columns_per_dot);
  }
  // Leaves a space that the font has drawn as it is. When the font lacks one, the space counts in
  // not_in_font and, through this picture, in glyphs as well.
  glyphs->glyphs.try_emplace(' ', BlankPicture());
  report->glyphs = static_cast<int>(glyphs->glyphs.size());
  return true;
}

}  // namespace glyphfont

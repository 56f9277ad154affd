// Just enough of the zip format to read a zipped FIGlet font: an archive whose first entry is
// the font, stored or deflated.
//
//   Local file header, at offset 0 for the first entry (all integers little-endian):
//   | 0  | 4 | signature "PK\3\4"   | 14 | 4 | CRC-32            | 26 | 2 | name length n    |
//   | 6  | 2 | flags (bit 0 encrypted, bit 3 sizes in a data descriptor after the data)    |
//   | 8  | 2 | method: 0 stored, 8 deflated    | 18 | 4 | compressed size   | 28 | 2 | extra length
//   e | |    |   |                                  | 22 | 4 | uncompressed size | 30 | n + e |
//   name, extra | The data follows at 30 + n + e. With flag bit 3 the CRC and the sizes are taken
//   from the first central directory header ("PK\1\2": CRC at 16, sizes at 20 and 24), found
//   through the end-of-central-directory record ("PK\5\6", directory offset at 16) near the end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glyphfont {

constexpr size_t kMaxUnzippedSize = 32u << 20;  // no font is larger; guards against zip bombs

// Whether `bytes` begin with the signature of a zip archive's local file header.
bool LooksZipped(std::string_view bytes);

// The contents of the archive's first entry. False with `error` saying why for an archive
// that is damaged, encrypted, of another method, larger than kMaxUnzippedSize, or whose
// CRC-32 does not match.
bool UnzipFirstEntry(std::string_view archive, std::string* contents, std::string* error);

}  // namespace glyphfont

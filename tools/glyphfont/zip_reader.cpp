/*
 * Unpacks the first file of a zip archive held in memory, stored or deflated, and compares the
 * result with its CRC-32. UnzipFirstEntry reads the local header at the start of the archive; when
 * a flag there says that CRC and sizes come later, CentralEntry fetches them from the central
 * directory instead. On either path TakeZip64Sizes replaces sizes that did not fit in 32 bits, so
 * the size checks that follow work on final values.
 */
#include "tools/glyphfont/zip_reader.h"

#include <zlib.h>

#include <cstdint>

namespace glyphfont {
namespace {

// Little-endian and without a bounds check: the caller makes sure that `width` bytes, at most 4,
// exist at `at`.
uint32_t Le(std::string_view bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

struct EntryInfo {
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t uncompressed = 0;
};

uint64_t Le64(std::string_view bytes, size_t at) {
  return Le(bytes, at, 4) | static_cast<uint64_t>(Le(bytes, at + 4, 4)) << 32;
}

constexpr uint32_t kZip64Marker = 0xFFFFFFFFu;

// Sizes marked 0xFFFFFFFF are in the zip64 extra field (id 1): the uncompressed size first,
// then the compressed one, each 8 bytes and present only when marked. False when a marked size
// has no value there or is too large to be a font.
bool TakeZip64Sizes(std::string_view extra, EntryInfo* info) {
  if (info->compressed != kZip64Marker && info->uncompressed != kZip64Marker) return true;
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint32_t id = Le(extra, at, 2), size = Le(extra, at + 2, 2);
    // A block that claims more bytes than the extra field has is damage. Running out of blocks
    // before id 1 turns up also ends in false.
    if (at + 4 + size > extra.size()) return false;
    if (id == 1) {
      size_t field = at + 4;
      for (uint32_t* value : {&info->uncompressed, &info->compressed}) {
        // An unmarked size has no value in the block and takes up no room: with the compressed
        // size alone marked, its value comes first.
        if (*value != kZip64Marker) continue;
        if (field + 8 > at + 4 + size) return false;
        const uint64_t wide = Le64(extra, field);
        // Keeps the narrowing to 32 bits exact.
        if (wide >= kZip64Marker) return false;
        *value = static_cast<uint32_t>(wide);
        field += 8;
      }
      return true;
    }
    at += 4 + size;
  }
  return false;
}

// The CRC and sizes of the first central directory entry; false when the archive has none.
bool CentralEntry(std::string_view archive, EntryInfo* info) {
  if (archive.size() < 22) return false;
  const size_t lowest = archive.size() > 22 + 65535 ? archive.size() - 22 - 65535 : 0;
  // The end record is 22 bytes plus a comment of up to 65535, so the search runs backward from the
  // last place it could start. The test comes before the decrement, so `lowest` itself is tried
  // and the unsigned index does not wrap below 0.
  for (size_t at = archive.size() - 22 + 1; at-- > lowest;) {
    if (archive.substr(at, 4) != std::string_view("PK\5\6", 4)) continue;
    const size_t directory = Le(archive, at + 16, 4);
    // 46 bytes are the fixed part of a directory entry, which covers the reads below up to offset
    // 32.
    if (directory > archive.size() || archive.size() - directory < 46) return false;
    if (archive.substr(directory, 4) != std::string_view("PK\1\2", 4)) return false;
    info->crc = Le(archive, directory + 16, 4);
    info->compressed = Le(archive, directory + 20, 4);
    info->uncompressed = Le(archive, directory + 24, 4);
    // The name, whose length is at offset 28, lies between the fixed part and the extra field.
    const size_t extra = directory + 46 + Le(archive, directory + 28, 2);
    const size_t extra_length = Le(archive, directory + 30, 2);
    if (extra + extra_length > archive.size()) return false;
    return TakeZip64Sizes(archive.substr(extra, extra_length), info);
  }
  return false;
}

bool Fail(std::string* error, const char* what) {
  *error = std::string("zip archive: ") + what;
  return false;
}

}  // namespace

bool LooksZipped(std::string_view bytes) {
  return bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("PK\3\4", 4);
}

bool UnzipFirstEntry(std::string_view archive, std::string* contents, std::string* error) {
  contents->clear();
  if (!LooksZipped(archive) || archive.size() < 30) return Fail(error, "no local file header");
  const uint32_t flags = Le(archive, 6, 2);
  const uint32_t method = Le(archive, 8, 2);
  EntryInfo info{Le(archive, 14, 4), Le(archive, 18, 4), Le(archive, 22, 4)};
  const size_t extra = 30 + static_cast<size_t>(Le(archive, 26, 2));
  const size_t data = extra + Le(archive, 28, 2);
  // Also keeps archive.size() - data from wrapping further down.
  if (data > archive.size()) return Fail(error, "the archive ends inside the font");
  if (flags & 1) return Fail(error, "the font is encrypted");
  // Bit 3 says that CRC and sizes follow the data, so the local header's values are replaced by
  // the directory's.
  if (flags & 8) {
    if (!CentralEntry(archive, &info)) return Fail(error, "no central directory");
  } else if (!TakeZip64Sizes(archive.substr(extra, data - extra), &info)) {
    return Fail(error, "damaged zip64 sizes");
  }
  if (method != 0 && method != 8) return Fail(error, "the font is neither stored nor deflated");
  // Has to precede the resize below, which allocates whatever size the header claims.
  if (info.uncompressed > kMaxUnzippedSize) return Fail(error, "the font is too large");
  if (archive.size() - data < info.compressed) {
    return Fail(error, "the archive ends inside the font");
  }
  const std::string_view packed = archive.substr(data, info.compressed);
  if (method == 0) {
    if (info.compressed != info.uncompressed) return Fail(error, "stored sizes differ");
    contents->assign(packed);
  } else {
    contents->resize(info.uncompressed);
    z_stream stream{};
    // Negative window bits select raw deflate, as zip entries carry no zlib header or trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return Fail(error, "cannot start inflating");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(contents->data());
    stream.avail_out = static_cast<uInt>(contents->size());
    // One call is enough, since the buffer has the full declared size. A longer stream does not
    // reach Z_STREAM_END, and a shorter one fails the total_out comparison.
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == info.uncompressed;
    inflateEnd(&stream);
    if (!whole) {
      contents->clear();
      return Fail(error, "the deflated font is damaged");
    }
  }
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(contents->data()),
                          static_cast<uInt>(contents->size()));
  // Covers stored and deflated data alike; on a mismatch the caller gets an empty string, not the
  // doubtful bytes.
  if (crc != info.crc) {
    contents->clear();
    return Fail(error, "CRC-32 mismatch");
  }
  return true;
}

}  // namespace glyphfont

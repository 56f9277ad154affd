/*
 * Builds fonts and archives as byte strings in memory, and gives tests the folder, file and
 * process access they need to use them. The binary builders append each field in its on-disk
 * order, so an offset is simply the length of the string so far. Numeric header and table fields
 * go through one little-endian writer, which keeps the result independent of the host's byte
 * order. Compression uses zlib in two framings: a bare deflate stream inside a zip entry, and a
 * gzip stream on its own.
 */
#include "tests/tools/glyphfont/test_support.h"

#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace glyphfont_test {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "glyphfont_test_XXXXXX");
  // mkdtemp replaces the six X's in place, so the string must be writable and is copied to `path`
  // only afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal in `ignored` instead of throwing, which would
  // end the test program from inside a destructor.
  std::filesystem::remove_all(path, ignored);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file and one that cannot be opened both give "", so a test that must tell them apart
  // asks Exists first.
  text << in.rdbuf();
  return text.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::string MakeFont(const std::string& header, int height,
                     const std::map<int, std::vector<std::string>>& chars, const std::string& tail,
                     const std::vector<std::string>& comments) {
  std::string text = header + "\n";
  for (const std::string& comment : comments) text += comment + "\n";
  for (int code = 32; code < 127; ++code) {
    auto given = chars.find(code);
    for (int r = 0; r < height; ++r) {
      if (given != chars.end()) {
        // Given lines are used as they are, so they must bring their own end marks; `at` throws
        // when there are fewer than `height` of them.
        text += given->second.at(r);
      } else {
        const std::string mark = code == '@' ? "#" : "@";
        // With height 2, 'A' becomes "A@" and "@@", the blank "@" and "@@", and '@' becomes "@#"
        // and "##". A FIGlet reader strips the end mark, so '@' marked with itself would lose its
        // own dot.
        text += r == 0 && code != 32 ? std::string(1, static_cast<char>(code)) : "";
        text += r == height - 1 ? mark + mark : mark;
      }
      text += "\n";
    }
  }
  return text + tail;
}

namespace {

// Writes the low `width` bytes of `value`, lowest first: 0x0102 with width 2 gives 02 01. Width
// may be at most 4, as a shift by 32 or more is undefined for a 32-bit value.
void Put(std::string& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

}  // namespace

// Lays out the local header, name, optional zip64 field, data, optional descriptor, central
// directory and end record in that order. Sizes and offsets are cast to 32 bits, so the contents
// must stay far below 4 GiB even with `zip64`.
std::string MakeZip(const std::string& name, const std::string& contents, bool deflated,
                    bool descriptor, bool zip64) {
  std::string packed = contents;
  if (deflated) {
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate without its own header and checksum, the form
    // a zip entry holds.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound leaves room for the whole stream, so a single Z_FINISH call completes it; the
    // string is then cut to the bytes really written.
    packed.resize(deflateBound(&stream, contents.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contents.data()));
    stream.avail_in = static_cast<uInt>(contents.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
  }
  // The CRC covers the unpacked contents, whichever way they are stored.
  const uint32_t crc =
      crc32(0, reinterpret_cast<const Bytef*>(contents.data()), static_cast<uInt>(contents.size()));
  const uint16_t flags = descriptor ? 8 : 0;
  const uint16_t method = deflated ? 8 : 0;
  std::string zip = "PK\3\4";
  Put(zip, 20, 2);
  Put(zip, flags, 2);
  Put(zip, method, 2);
  Put(zip, 0, 4);  // time and date
  Put(zip, descriptor ? 0 : crc, 4);
  Put(zip, descriptor ? 0 : zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(packed.size()), 4);
  Put(zip, descriptor ? 0 : zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(contents.size()), 4);
  Put(zip, static_cast<uint32_t>(name.size()), 2);
  // The extra field's 20 bytes are a 2-byte id, a 2-byte length and 16 bytes of sizes.
  Put(zip, zip64 ? 20 : 0, 2);
  zip += name;
  if (zip64) {
    Put(zip, 1, 2);
    Put(zip, 16, 2);
    // Each size takes eight bytes, written as a low half and a zero high half. The unpacked size
    // comes first here, the reverse of the header's order.
    Put(zip, static_cast<uint32_t>(contents.size()), 4);
    Put(zip, 0, 4);
    Put(zip, static_cast<uint32_t>(packed.size()), 4);
    Put(zip, 0, 4);
  }
  zip += packed;
  if (descriptor) {
    // \10 is octal, so the signature ends in byte 8.
    zip += "PK\7\10";
    Put(zip, crc, 4);
    Put(zip, static_cast<uint32_t>(packed.size()), 4);
    Put(zip, static_cast<uint32_t>(contents.size()), 4);
  }
  const uint32_t directory = static_cast<uint32_t>(zip.size());
  zip += "PK\1\2";
  Put(zip, 20, 2);
  Put(zip, 20, 2);
  Put(zip, flags, 2);
  Put(zip, method, 2);
  Put(zip, 0, 4);
  // The central directory holds the real CRC and sizes even where the local header has zeros or
  // 0xFFFFFFFF.
  Put(zip, crc, 4);
  Put(zip, static_cast<uint32_t>(packed.size()), 4);
  Put(zip, static_cast<uint32_t>(contents.size()), 4);
  Put(zip, static_cast<uint32_t>(name.size()), 2);
  Put(zip, 0, 2);  // extra
  Put(zip, 0, 2);  // comment
  Put(zip, 0, 2);  // disk
  Put(zip, 0, 2);  // internal attributes
  Put(zip, 0, 4);  // external attributes
  Put(zip, 0, 4);  // local header offset
  zip += name;
  const uint32_t directory_size = static_cast<uint32_t>(zip.size()) - directory;
  zip += "PK\5\6";
  Put(zip, 0, 2);
  Put(zip, 0, 2);
  // One entry on this disk and one in all.
  Put(zip, 1, 2);
  Put(zip, 1, 2);
  Put(zip, directory_size, 4);
  Put(zip, directory, 4);
  Put(zip, 0, 2);
  return zip;
}

// Returns -1 when the pipe cannot be opened or the command did not exit normally; a real exit
// status is 0..255, so the two cannot be confused. Standard error is not captured unless the
// command redirects it.
int Run(const std::string& command, std::string* out) {
  out->clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, got);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Installed(const std::string& name) {
  std::string ignored;
  return Run("command -v " + name + " >/dev/null 2>&1", &ignored) == 0;
}

// `height` is stored in one byte, so it must not exceed 255. Mode bit 0x02 announces the table.
std::string MakePsf1(int height, const std::map<int, std::vector<uint8_t>>& bitmaps,
                     const std::map<int, std::vector<uint16_t>>* table) {
  std::string out = {'\x36', '\x04', static_cast<char>(table ? 0x02 : 0x00),
                     static_cast<char>(height)};
  for (int g = 0; g < 256; ++g) {
    std::vector<uint8_t> rows(height, 0);
    if (auto it = bitmaps.find(g); it != bitmaps.end()) {
      // Copies at most `height` rows; a shorter bitmap keeps zero rows below it.
      std::copy_n(it->second.begin(), std::min<size_t>(it->second.size(), height), rows.begin());
    }
    for (uint8_t row : rows) out.push_back(static_cast<char>(row));
  }
  if (!table) return out;
  for (int g = 0; g < 256; ++g) {
    std::vector<uint16_t> entries;
    if (auto it = table->find(g); it != table->end()) entries = it->second;
    // The table is positional, so a glyph without entries still needs its end mark. An entry of
    // 0x41 becomes 41 00 FF FF, an empty one just FF FF.
    entries.push_back(kPsfEnd);
    for (uint16_t e : entries) Put(out, e, 2);
  }
  return out;
}

std::string MakePsf2(int width, int height, const std::vector<std::vector<uint32_t>>& rows,
                     const std::vector<std::string>& entries) {
  const int row_bytes = (width + 7) / 8;
  std::string out = "\x72\xB5\x4A\x86";
  // Seven 4-byte fields after the 4-byte magic make the 32 bytes given as header size; the 1 is
  // the flag for a Unicode table.
  for (uint32_t v : {0u, 32u, 1u, static_cast<uint32_t>(entries.size()),
                     static_cast<uint32_t>(row_bytes * height), static_cast<uint32_t>(height),
                     static_cast<uint32_t>(width)}) {
    Put(out, v, 4);
  }
  for (size_t g = 0; g < entries.size(); ++g) {
    for (int r = 0; r < height; ++r) {
      // Left-aligned in its bytes: the leftmost dot the high bit of the first byte.
      const uint64_t dots =
          g < rows.size() && r < static_cast<int>(rows[g].size()) ? rows[g][r] : 0;
      // For width 9 a row takes 2 bytes and the shift is 7, so the leftmost dot, 0x100, becomes
      // 0x8000 and is written as 80 00. The bytes go out highest first, which is why Put is not
      // used.
      const uint64_t aligned = dots << (row_bytes * 8 - width);
      for (int b = row_bytes - 1; b >= 0; --b) out.push_back(static_cast<char>(aligned >> (8 * b)));
    }
  }
  // 0xFF cannot occur in UTF-8, so it ends an entry without ambiguity.
  for (const std::string& entry : entries) out += entry + "\xFF";
  return out;
}

std::string Gzip(const std::string& data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // The whole input is given at once, so anything but Z_STREAM_END means the stream is incomplete.
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

glyphfont::Picture PictureOf(const std::vector<std::string>& rows) {
  glyphfont::Picture picture = glyphfont::BlankPicture();
  // Rows beyond kRows are ignored, and missing ones stay as BlankPicture made them.
  for (size_t r = 0; r < rows.size() && r < glyphfont::kRows; ++r) {
    std::string row = rows[r];
    row.resize(glyphfont::kColumns, ' ');
    picture.rows[r] = row;
  }
  return picture;
}

}  // namespace glyphfont_test

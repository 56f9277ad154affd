// Helpers of the glyphfont tests: scratch folders, whole-file reads and writes, small FIGlet
// and console fonts made to order, zip and gzip archives, and running a program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/glyphfont/glyph_font.h"

namespace glyphfont_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// A FIGlet font: `header` as its first line, then `comments`, then characters 32..126, each
// `height` lines: the lines given in `chars` for that code, else the character itself on the
// first line, every line ending in "@" and the last in "@@" ('#' for '@' itself). `tail` is
// appended verbatim.
std::string MakeFont(const std::string& header, int height,
                     const std::map<int, std::vector<std::string>>& chars,
                     const std::string& tail = "", const std::vector<std::string>& comments = {});

// A zip archive holding `contents` under `name`, deflated or stored; with `descriptor` the
// sizes and CRC follow the data (flag bit 3) and the local header holds zeros; with `zip64`
// the local header's sizes are 0xFFFFFFFF and stand in a zip64 extra field, as a streaming
// zip writer leaves them.
std::string MakeZip(const std::string& name, const std::string& contents, bool deflated,
                    bool descriptor = false, bool zip64 = false);

constexpr uint16_t kPsfSequences = 0xFFFE;  // in a PSF 1 table: the sequences of a glyph follow
constexpr uint16_t kPsfEnd = 0xFFFF;        // in a PSF 1 table: the end of a glyph's entry

// A PSF 1 console font of 256 glyphs `height` rows high, blank but for `bitmaps` (glyph -> its
// first rows), with `table` (glyph -> its 16-bit entries, the closing kPsfEnd added) when given.
std::string MakePsf1(int height, const std::map<int, std::vector<uint8_t>>& bitmaps,
                     const std::map<int, std::vector<uint16_t>>* table);
// A PSF 2 console font of `entries.size()` glyphs, `width` x `height` dots, with a Unicode
// table; glyph g's rows are `rows[g]` (each the dots of a row, the leftmost dot bit
// width - 1; missing rows blank), its table entry `entries[g]` (UTF-8, the closing 0xFF added).
std::string MakePsf2(int width, int height, const std::vector<std::vector<uint32_t>>& rows,
                     const std::vector<std::string>& entries);
// `data` as a gzip stream.
std::string Gzip(const std::string& data);

// Runs a shell command line; returns its exit status and standard output.
int Run(const std::string& command, std::string* out);
// Whether the program `name` can be run from PATH.
bool Installed(const std::string& name);

// A picture from 9 rows, each padded with blanks (or cut) to 15 cells.
glyphfont::Picture PictureOf(const std::vector<std::string>& rows);

}  // namespace glyphfont_test

// Helpers of the glyphfont tests: scratch folders, whole-file reads and writes, small FIGlet
// fonts made to order, zip archives, and running a program.
#pragma once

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

// Runs a shell command line; returns its exit status and standard output.
int Run(const std::string& command, std::string* out);
// Whether the program `name` can be run from PATH.
bool Installed(const std::string& name);

// A picture from 9 rows, each padded with blanks (or cut) to 15 cells.
glyphfont::Picture PictureOf(const std::vector<std::string>& rows);

}  // namespace glyphfont_test

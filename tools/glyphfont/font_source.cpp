#include "tools/glyphfont/font_source.h"

#include <charconv>
#include <map>
#include <vector>

#include "tools/glyphfont/codepage.h"

namespace glyphfont {
namespace {

constexpr std::string_view kMagic = "glyphfont source 1";

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A whole decimal number 0..255 filling `word`, else -1.
int ParseCode(std::string_view word) {
  int value = -1;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value < 0 || value > 255) return -1;
  return value;
}

std::string_view FirstWord(std::string_view line, std::string_view* rest) {
  size_t end = line.find(' ');
  if (end == std::string_view::npos) end = line.size();
  std::string_view word = line.substr(0, end);
  std::string_view tail = line.substr(end);
  while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
  *rest = tail;
  return word;
}

bool Fail(std::string* error, size_t line_index, const std::string& what) {
  *error = "line " + std::to_string(line_index + 1) + ": " + what;
  return false;
}

}  // namespace

bool ParseFontSource(std::string_view text, GlyphFont* font, std::string* error) {
  font->glyphs.clear();
  const std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty() || lines[0] != kMagic) {
    return Fail(error, 0,
                "not a glyph font source (the first line must be \"glyphfont source 1\")");
  }
  std::map<char32_t, uint8_t> cell_map;
  size_t i = 1;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    if (line.find_first_not_of(' ') == std::string_view::npos || line.front() == '#') {
      ++i;
      continue;
    }
    std::string_view rest;
    const std::string_view word = FirstWord(line, &rest);
    if (word == "map") {
      if (!font->glyphs.empty()) return Fail(error, i, "map must come before the first char");
      std::string_view code_text;
      std::u32string cell;
      const std::string_view cell_text = FirstWord(rest, &code_text);
      if (!DecodeUtf8(cell_text, &cell) || cell.size() != 1) {
        return Fail(error, i, "map needs one cell character and a code");
      }
      const int code = ParseCode(code_text);
      if (code < 0) return Fail(error, i, "map needs a code 0..255");
      cell_map[cell[0]] = static_cast<uint8_t>(code);
      ++i;
      continue;
    }
    if (word != "char") return Fail(error, i, "expected \"char N\", \"map C N\" or a comment");
    std::string_view note;
    const int code = ParseCode(FirstWord(rest, &note));
    if (code < 0) return Fail(error, i, "char needs a code 0..255");
    if (font->glyphs.count(static_cast<uint8_t>(code))) {
      return Fail(error, i, DescribeCharacter(static_cast<uint8_t>(code)) + " is given twice");
    }
    const size_t char_line = i;
    Picture picture;
    for (int r = 0; r < kRows; ++r) {
      ++i;
      if (i >= lines.size()) {
        return Fail(error, char_line, "char " + std::to_string(code) + " has fewer than 9 rows");
      }
      std::string_view row = lines[i];
      while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
      std::u32string cells;
      if (!DecodeUtf8(row, &cells)) return Fail(error, i, "row is not UTF-8 text");
      if (cells.size() != kColumns + 2 || cells.front() != U'|' || cells.back() != U'|') {
        return Fail(error, i, "a row is a bar, exactly 15 cells and a bar");
      }
      for (int c = 1; c <= kColumns; ++c) {
        auto mapped = cell_map.find(cells[c]);
        const int byte = mapped != cell_map.end() ? mapped->second : Cp437OfUnicode(cells[c]);
        if (byte < 0)
          return Fail(error, i, "cell " + std::to_string(c) + " is not in code page 437");
        picture.rows[r].push_back(static_cast<char>(byte));
      }
    }
    font->glyphs[static_cast<uint8_t>(code)] = picture;
    ++i;
  }
  return true;
}

}  // namespace glyphfont

/*
 * Reads the text form of a glyph font in a single pass from top to bottom, keeping a table of cell
 * mappings and a set of named pieces beside the font it fills. Each line's first word selects what
 * happens; picture lines also consume the nine rows below them, while a compose builds its picture
 * from ones already stored. Since names and codes are looked up as the line is met, whatever a
 * line refers to must stand above it. The first mistake ends the parse with its line number.
 */
#include "tools/glyphfont/font_source.h"

#include <cctype>
#include <charconv>
#include <map>
#include <vector>

#include "tools/glyphfont/codepage.h"

namespace glyphfont {
namespace {

// Compared with the whole first line, so even a trailing blank makes the source unrecognised.
constexpr std::string_view kMagic = "glyphfont source 1";

// The lines are views into `text`, which must outlive them. Empty lines are kept so that an index
// plus one is the line number shown in errors.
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
  // from_chars takes no leading blank or plus sign but does take a minus, hence the test below
  // zero. An empty word or an overflowing number comes back as an error and gives -1; "065" gives
  // 65.
  int value = -1;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value < 0 || value > 255) return -1;
  return value;
}

// Splits "65 A" into "65" and "A", dropping the blanks between. A line that starts with a blank
// gives an empty first word; with nothing after the word, `rest` is empty.
std::string_view FirstWord(std::string_view line, std::string_view* rest) {
  size_t end = line.find(' ');
  if (end == std::string_view::npos) end = line.size();
  std::string_view word = line.substr(0, end);
  std::string_view tail = line.substr(end);
  while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
  *rest = tail;
  return word;
}

// Takes a zero-based index and shows it counted from one.
bool Fail(std::string* error, size_t line_index, const std::string& what) {
  *error = "line " + std::to_string(line_index + 1) + ": " + what;
  return false;
}

// Reads the 9 rows after the char or piece line `header` into `picture`; `*i` is left on the
// last row.
bool ReadRows(const std::vector<std::string_view>& lines, size_t header,
              const std::map<char32_t, uint8_t>& cell_map, const std::string& what, size_t* i,
              Picture* picture, std::string* error) {
  // Every line here is taken as a row, so an empty line or a comment among the nine is refused.
  // Missing rows are reported at the header line, a faulty row at its own.
  for (int r = 0; r < kRows; ++r) {
    ++*i;
    if (*i >= lines.size()) return Fail(error, header, what + " has fewer than 9 rows");
    std::string_view row = lines[*i];
    while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
    std::u32string cells;
    if (!DecodeUtf8(row, &cells)) return Fail(error, *i, "row is not UTF-8 text");
    // Counted after decoding, in characters: a line-drawing cell takes several bytes in UTF-8 but
    // is one cell. Only the first and last bars are checked, so a bar may also be drawn inside.
    if (cells.size() != kColumns + 2 || cells.front() != U'|' || cells.back() != U'|') {
      return Fail(error, *i, "a row is a bar, exactly 15 cells and a bar");
    }
    // Emptied first, so that the row ends up with exactly kColumns bytes whatever it held before.
    picture->rows[r].clear();
    for (int c = 1; c <= kColumns; ++c) {
      auto mapped = cell_map.find(cells[c]);
      // A mapping wins over the code page, even for a character that the code page has itself.
      const int byte = mapped != cell_map.end() ? mapped->second : Cp437OfUnicode(cells[c]);
      if (byte < 0)
        return Fail(error, *i, "cell " + std::to_string(c) + " is not in code page 437");
      picture->rows[r].push_back(static_cast<char>(byte));
    }
  }
  return true;
}

// The leading letter keeps names apart from codes: a compose base that reads as a number 0..255 is
// a character, anything else a piece.
bool IsPieceName(std::string_view name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

// Empties the font before anything is checked, so an earlier content is lost even when the first
// line is wrong.
bool ParseFontSource(std::string_view text, GlyphFont* font, std::string* error) {
  font->glyphs.clear();
  const std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty() || lines[0] != kMagic) {
    return Fail(error, 0,
                "not a glyph font source (the first line must be \"glyphfont source 1\")");
  }
  std::map<char32_t, uint8_t> cell_map;
  // std::less<> lets a string_view be looked up without first building a string.
  std::map<std::string, Picture, std::less<>> pieces;
  size_t i = 1;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    // The blank test comes first because front() is undefined on an empty line. A '#' begins a
    // comment only as the very first character.
    if (line.find_first_not_of(' ') == std::string_view::npos || line.front() == '#') {
      ++i;
      continue;
    }
    std::string_view rest;
    const std::string_view word = FirstWord(line, &rest);
    if (word == "map") {
      // Rows are translated as they are read, so a later mapping would leave the pictures above it
      // unchanged.
      if (!font->glyphs.empty() || !pieces.empty()) {
        return Fail(error, i, "map must come before the first char or piece");
      }
      std::string_view code_text;
      std::u32string cell;
      const std::string_view cell_text = FirstWord(rest, &code_text);
      if (!DecodeUtf8(cell_text, &cell) || cell.size() != 1) {
        return Fail(error, i, "map needs one cell character and a code");
      }
      // The code is all the rest of the line, so unlike the other items a map takes no note.
      // Mapping the same cell again replaces its byte.
      const int code = ParseCode(code_text);
      if (code < 0) return Fail(error, i, "map needs a code 0..255");
      cell_map[cell[0]] = static_cast<uint8_t>(code);
      ++i;
      continue;
    }
    if (word == "piece") {
      std::string_view note;
      const std::string name(FirstWord(rest, &note));
      if (!IsPieceName(name)) {
        return Fail(error, i, "piece needs a name that begins with a letter");
      }
      if (pieces.count(name)) return Fail(error, i, "piece " + name + " is given twice");
      Picture picture;
      // The header index is passed by value and stays put for messages while `i` advances. It
      // comes back on the ninth row, hence the step below.
      if (!ReadRows(lines, i, cell_map, "piece " + name, &i, &picture, error)) return false;
      pieces[name] = picture;
      ++i;
      continue;
    }
    if (word != "char" && word != "compose") {
      return Fail(error, i,
                  "expected \"char N\", \"compose N BASE MARK\", \"piece NAME\", "
                  "\"map C N\" or a comment");
    }
    std::string_view after_code;
    const int code = ParseCode(FirstWord(rest, &after_code));
    if (code < 0) return Fail(error, i, std::string(word) + " needs a code 0..255");
    // Covers char and compose alike, so neither can redefine what the other made.
    if (font->glyphs.count(static_cast<uint8_t>(code))) {
      return Fail(error, i, DescribeCharacter(static_cast<uint8_t>(code)) + " is given twice");
    }
    Picture picture;
    if (word == "char") {
      if (!ReadRows(lines, i, cell_map, "char " + std::to_string(code), &i, &picture, error))
        return false;
    } else {
      std::string_view mark_and_note, note;
      const std::string_view base = FirstWord(after_code, &mark_and_note);
      const std::string_view mark = FirstWord(mark_and_note, &note);
      // A number out of range, such as 300, also gives -1 and is then looked for among the pieces,
      // where it cannot be found.
      const int base_code = ParseCode(base);
      if (base_code >= 0) {
        auto found = font->glyphs.find(static_cast<uint8_t>(base_code));
        if (found == font->glyphs.end()) {
          return Fail(error, i, "compose: character " + std::string(base) + " is not given above");
        }
        picture = found->second;
      } else {
        auto found = pieces.find(base);
        if (found == pieces.end()) {
          return Fail(error, i,
                      "compose: no piece " + std::string(base) +
                          " above (a base is a "
                          "character code or a piece)");
        }
        picture = found->second;
      }
      // A line without a mark ends up here with an empty name, which no piece can have.
      auto found_mark = pieces.find(mark);
      if (found_mark == pieces.end()) {
        return Fail(error, i, "compose: no piece \"" + std::string(mark) + "\" above");
      }
      // Only byte 32 counts as blank, in mark and base alike. If both have something in row index
      // 0, cell index 7, the error names row 1 cell 8; overlaps are refused, not overwritten.
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
          const char cell = found_mark->second.rows[r][c];
          if (cell == ' ') continue;
          if (picture.rows[r][c] != ' ') {
            return Fail(error, i,
                        "compose: " + std::string(mark) + " meets " + std::string(base) +
                            " at row " + std::to_string(r + 1) + " cell " + std::to_string(c + 1));
          }
          picture.rows[r][c] = cell;
        }
      }
    }
    // Stored at once, so a composed character can be the base of a later compose, for instance to
    // add a second mark.
    font->glyphs[static_cast<uint8_t>(code)] = picture;
    ++i;
  }
  return true;
}

}  // namespace glyphfont

/*
 * Turns FIGlet and TOIlet font text into code page 437 glyphs, and glyphs back into font text. On
 * import, the bytes are unzipped if need be, decoded and cut into lines, and one index walks those
 * lines through header, comments, required, German and tagged characters. The parsed font keeps
 * Unicode cells; a second step then centres each character, lines up the baselines and translates
 * the cells, counting what it had to skip or change. Export builds the characters first, because
 * the header states totals known only afterwards. Functions that can fail return false and put a
 * message in the caller's error string.
 */
#include "tools/glyphfont/figlet.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tools/glyphfont/codepage.h"
#include "tools/glyphfont/zip_reader.h"

namespace glyphfont {
namespace {

// Both ends count: 126 - 32 + 1 = 95.
constexpr int kRequiredChars = 95;  // 32..126
// The order is part of the format: these characters carry no tag, so their place in the file alone
// says which is which. Reading and writing both go through this table.
constexpr char32_t kGerman[7] = {U'Ä', U'Ö', U'Ü', U'ä', U'ö', U'ü', U'ß'};

// Takes any code point, where the C library's test is defined only for the range of unsigned char.
// Only ASCII white space counts (9..13 and 32), so a no-break space at the end of a line remains a
// drawn cell.
bool IsSpace(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A final line feed does not add an empty line: "a\nb\n" and "a\nb" both give two lines, while
// empty lines in between are kept. Empty text gives no lines at all.
std::vector<std::u32string> SplitLines(const std::u32string& text) {
  std::vector<std::u32string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(U'\n', start);
    if (end == std::u32string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A character line with trailing white space and then the run of its end mark removed.
std::u32string StripEndMarks(std::u32string line) {
  while (!line.empty() && IsSpace(line.back())) line.pop_back();
  if (!line.empty()) {
    // The mark is whatever character the line ends in, so each line may have its own: "/_ @@"
    // becomes "/_ ", with the blank before the marks kept as part of the drawing. A line of marks
    // alone becomes empty.
    const char32_t end_mark = line.back();
    while (!line.empty() && line.back() == end_mark) line.pop_back();
  }
  return line;
}

std::string Narrow(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

// The whole numbers of a header after the hardblank, as far as they are numbers.
std::vector<long> HeaderNumbers(std::u32string_view rest) {
  // Stops quietly at the first word that is not a whole number, so "6 5 16 -1 2 x" gives five
  // numbers. The caller decides whether there are enough.
  std::vector<long> numbers;
  const std::string text = Narrow(rest);
  const char* p = text.c_str();
  while (true) {
    char* end = nullptr;
    // strtol reports overflow only through errno and never resets it, so it is cleared before each
    // call. At the end of the text no digits are consumed, end equals p and the loop ends.
    errno = 0;
    const long value = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || (*end != '\0' && !IsSpace(static_cast<uint8_t>(*end)))) break;
    numbers.push_back(value);
    p = end;
  }
  return numbers;
}

// The code of a tag line: decimal, 0x hexadecimal or 0 octal, a sign allowed. False when the
// line does not begin with such a number.
bool TagCode(const std::u32string& line, long* code) {
  std::string text = Narrow(line);
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const char* start = text.c_str() + first;
  char* end = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose the notation: "196", "0xC4" and "0304" all give 196. Text after
  // the number is accepted only when white space separates them.
  const long long value = std::strtoll(start, &end, 0);
  if (end == start || errno != 0) return false;
  if (*end != '\0' && !IsSpace(static_cast<uint8_t>(*end))) return false;
  // Keeps the value within 32 bits, so that the cast below is lossless even where long is no wider
  // than that.
  if (value > 0x7FFFFFFFLL || value < -0x7FFFFFFFLL) return false;
  *code = static_cast<long>(value);
  return true;
}

bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

}  // namespace

// Resets the font first, so a failed parse leaves only what was read before the damage. From the
// comments on, `next` is the index of the first unread line and never passes lines.size(), which
// keeps the unsigned subtractions below from wrapping.
bool ParseFiglet(std::string_view bytes, FigletFont* font, std::string* error) {
  *font = FigletFont{};
  const bool toilet = bytes.substr(0, 5) == "tlf2a";
  if (!toilet && bytes.substr(0, 5) != "flf2a") {
    return Fail(error, "not a FIGlet font: the first line does not begin with flf2a or tlf2a");
  }
  std::u32string text;
  if (!DecodeUtf8(bytes, &text)) {
    // Only a .flf may fall back to Latin-1, where every byte is a character and decoding cannot
    // fail.
    if (toilet) return Fail(error, "damaged TOIlet font: the file is not UTF-8");
    text = DecodeLatin1(bytes);
  }
  std::vector<std::u32string> lines = SplitLines(text);
  for (std::u32string& line : lines) {
    // Must come before the header is read: in a first line of "flf2a" and a CR, the CR would
    // otherwise be taken for the hardblank.
    if (!line.empty() && line.back() == U'\r') line.pop_back();
  }
  FigletHeader& header = font->header;
  header.toilet = toilet;
  // There is a first line, since the text was found to begin with the five-letter signature.
  const std::u32string& first = lines[0];
  if (first.size() < 6) return Fail(error, "damaged font: the header has no hardblank");
  header.hardblank = first[5];
  const std::vector<long> numbers = HeaderNumbers(std::u32string_view(first).substr(6));
  if (numbers.size() < 5) {
    return Fail(error,
                "damaged font: the header needs height, baseline, max length, layout "
                "and comment lines");
  }
  // Checked while still a long, before the narrowing to int. A height of at least 1 also means
  // that every character read moves `next` forward.
  if (numbers[0] < 1 || numbers[0] > kMaxFigletHeight) {
    return Fail(error, "damaged font: height " + std::to_string(numbers[0]) + " in the header");
  }
  if (numbers[4] < 0) return Fail(error, "damaged font: a negative count of comment lines");
  header.height = static_cast<int>(numbers[0]);
  // These values are not worth refusing a font for, so they are clamped; that keeps the casts to
  // int exact and the later baseline subtraction from overflowing.
  header.baseline = static_cast<int>(std::clamp(numbers[1], -1000L, 1000L));
  header.max_length = static_cast<int>(std::clamp(numbers[2], -1000000L, 1000000L));
  header.old_layout = static_cast<int>(std::clamp(numbers[3], -1000L, 1000L));
  // The header itself takes one line, so a file of 10 lines can hold at most 9 comment lines.
  if (numbers[4] >= static_cast<long>(lines.size())) {
    return Fail(error, "damaged font: the file ends inside its " + std::to_string(numbers[4]) +
                           " comment lines");
  }
  header.comment_lines = static_cast<int>(numbers[4]);

  size_t next = 1;
  for (int i = 0; i < header.comment_lines; ++i) font->comments.push_back(lines[next++]);

  const size_t height = static_cast<size_t>(header.height);
  // Takes the next `height` lines as one character and moves `next` past them. The caller must
  // first have checked that so many lines are left.
  auto take_char = [&](long code) {
    FigletChar ch;
    ch.code = code;
    for (size_t r = 0; r < height; ++r) ch.lines.push_back(StripEndMarks(lines[next + r]));
    next += height;
    return ch;
  };
  for (int i = 0; i < kRequiredChars; ++i) {
    if (lines.size() - next < height) {
      return Fail(error, "damaged font: the file ends at character " + std::to_string(32 + i) +
                             " (95 characters of " + std::to_string(height) +
                             " lines are required)");
    }
    font->chars.push_back(take_char(32 + i));
  }
  for (char32_t german : kGerman) {
    // The file may stop before any of the seven, but only between characters; a partly present one
    // is an error.
    if (next == lines.size()) return true;  // an old font without them
    if (lines.size() - next < height) {
      return Fail(error, "damaged font: the file ends inside character " +
                             std::to_string(static_cast<long>(german)));
    }
    font->chars.push_back(take_char(static_cast<long>(german)));
  }
  while (next < lines.size()) {
    const std::u32string& tag = lines[next];
    // An empty line passes this test too, as all_of is true for an empty range.
    if (std::all_of(tag.begin(), tag.end(), IsSpace)) {
      ++next;
      continue;
    }
    long code = 0;
    if (!TagCode(tag, &code)) {
      return Fail(error, "damaged font: line " + std::to_string(next + 1) +
                             " should be a code tag: \"" + Narrow(tag.substr(0, 40)) + "\"");
    }
    ++next;
    if (lines.size() - next < height) {
      return Fail(error, "damaged font: the file ends inside character " + std::to_string(code));
    }
    // Read even for a negative code, since its rows must be passed over to reach the next tag.
    FigletChar ch = take_char(code);
    if (code < 0) {
      ++font->negative_tags;
    } else {
      font->chars.push_back(std::move(ch));
    }
  }
  return true;
}

bool FigletToGlyphs(const FigletFont& font, GlyphFont* glyphs, ImportReport* report,
                    std::string* error) {
  glyphs->glyphs.clear();
  *report = ImportReport{};
  report->negative_tags = font.negative_tags;
  const FigletHeader& header = font.header;
  if (header.height > kRows) {
    return Fail(error, "the font is " + std::to_string(header.height) +
                           " rows high; a glyph has only 9 rows");
  }
  // A font 6 rows high with baseline 5 starts at row 7 - 5 = 2, within the limit of 9 - 6 = 3. The
  // height check above keeps the upper limit from going below 0, as clamp requires.
  const int top = std::clamp(kBaselineRow - header.baseline, 0, kRows - header.height);
  for (const FigletChar& ch : font.chars) {
    // The range check comes before the cast, which would turn an oversized code into some other
    // character. Code 0 is skipped here as well.
    const int byte =
        ch.code > 0 && ch.code <= 0x10FFFF ? Cp437OfUnicode(static_cast<char32_t>(ch.code)) : -1;
    if (byte < 0) {
      ++report->not_in_code_page;
      continue;
    }
    // Lines may differ in length; the longest sets the width, so all rows shift together and the
    // drawing keeps its shape. Hardblanks and blanks before the end mark count.
    size_t width = 0;
    for (const std::u32string& line : ch.lines) width = std::max(width, line.size());
    if (width == 0 && byte != ' ') {
      ++report->empty;
      continue;
    }
    // Centre the character; a wider one loses as many columns on the left as on the right.
    const long shift = (static_cast<long>(kColumns) - static_cast<long>(width)) / 2;
    if (width > static_cast<size_t>(kColumns)) ++report->cut;
    Picture picture = BlankPicture();
    for (int r = 0; r < header.height; ++r) {
      const std::u32string& line = ch.lines[r];
      for (int c = 0; c < kColumns; ++c) {
        // A character 6 wide has shift (15 - 6) / 2 = 4 and fills columns 4..9. One 20 wide has
        // shift -2, as division truncates toward zero, and shows its columns 2..16. Cells outside
        // the line stay blank.
        const long at = c - shift;
        if (at < 0 || at >= static_cast<long>(line.size())) continue;
        const char32_t cell = line[at];
        // The hardblank is tested first, or a font using '$' for it would show dollar signs.
        int drawn = cell == header.hardblank ? ' ' : Cp437OfUnicode(cell);
        if (drawn < 0) {
          drawn = ApproximateCp437(cell);
          if (drawn >= 0) {
            ++report->approximated;
          } else {
            drawn = '?';
            ++report->unknown_cells;
          }
        }
        picture.rows[top + r][c] = static_cast<char>(drawn);
      }
    }
    // Assignment lets a later definition win, also when two codes share a byte. A character
    // skipped above as empty leaves an earlier definition in place.
    glyphs->glyphs[static_cast<uint8_t>(byte)] = picture;
  }
  // Adds a blank only if the font gave none. The count below is taken afterwards, so it includes
  // this glyph and counts a redefined character once.
  glyphs->glyphs.try_emplace(' ', BlankPicture());
  report->glyphs = static_cast<int>(glyphs->glyphs.size());
  return true;
}

bool ImportFiglet(std::string_view file_bytes, GlyphFont* glyphs, ImportReport* report,
                  std::string* error) {
  // Declared outside the if because file_bytes may become a view into it and is read until parsing
  // ends.
  std::string unzipped;
  if (LooksZipped(file_bytes)) {
    if (!UnzipFirstEntry(file_bytes, &unzipped, error)) return false;
    file_bytes = unzipped;
  }
  FigletFont font;
  if (!ParseFiglet(file_bytes, &font, error)) return false;
  return FigletToGlyphs(font, glyphs, report, error);
}

std::string WriteFiglet(const GlyphFont& glyphs, std::string_view set_name, int* left_out) {
  *left_out = 0;
  // Only ASCII needs tracking: bytes from 128 up are written as multi-byte UTF-8, which contains
  // no ASCII byte and so cannot be confused with a mark.
  bool used[128] = {};
  for (const auto& [character, picture] : glyphs.glyphs) {
    for (const std::string& row : picture.rows) {
      for (char cell : row) {
        if (static_cast<uint8_t>(cell) < 128) used[static_cast<uint8_t>(cell)] = true;
      }
    }
  }
  // Tries the customary characters first, then any printable one. If cells use '@', for example,
  // the end mark becomes '#'.
  auto pick = [&](std::string_view choices, char other_than) {
    for (char c : choices) {
      if (!used[static_cast<uint8_t>(c)] && c != other_than) return c;
    }
    for (int c = 33; c < 127; ++c) {
      if (!used[c] && c != other_than) return static_cast<char>(c);
    }
    return '\x7F';  // every printable character is drawn with: DEL still is not
  };
  const char end_mark = pick("@#|~%&", '\0');
  // Must differ from the end mark. It appears only in the header, as blanks are written as plain
  // spaces.
  const char hardblank = pick("$!^`", end_mark);

  std::string body;
  int longest = 0;
  // A null picture writes the end marks alone, which keeps the place of an absent character in the
  // fixed order.
  auto write_char = [&](const Picture* picture) {
    for (int r = 0; r < kRows; ++r) {
      std::string line;
      if (picture) {
        for (char cell : picture->rows[r]) {
          const uint8_t byte = static_cast<uint8_t>(cell);
          // Byte 0 would give U+0000, so it is written as a blank.
          AppendUtf8(line, byte == 0 ? U' ' : UnicodeOfCp437(byte));
        }
      }
      line.push_back(end_mark);
      if (r == kRows - 1) line.push_back(end_mark);
      longest = std::max(longest, static_cast<int>(line.size()));
      body += line;
      body.push_back('\n');
    }
  };
  auto find = [&](int byte) -> const Picture* {
    auto it = glyphs.glyphs.find(static_cast<uint8_t>(byte));
    return it == glyphs.glyphs.end() ? nullptr : &it->second;
  };
  for (int c = 32; c < 127; ++c) write_char(find(c));
  std::vector<int> german_bytes;
  for (char32_t german : kGerman) {
    german_bytes.push_back(Cp437OfUnicode(german));
    write_char(find(german_bytes.back()));
  }
  int tagged = 0;
  for (const auto& [character, picture] : glyphs.glyphs) {
    if (character >= 32 && character < 127) continue;
    // The German characters are already written in their fixed places; a tag for them would define
    // them twice.
    if (std::find(german_bytes.begin(), german_bytes.end(), character) != german_bytes.end()) {
      continue;
    }
    if (character == 0) {
      ++*left_out;
      continue;
    }
    const char32_t code = UnicodeOfCp437(character);
    // Character 130, é, gets the tag "233  code page 437 character 130".
    body += std::to_string(static_cast<long>(code)) + "  code page 437 character " +
            std::to_string(character) + "\n";
    write_char(&picture);
    ++tagged;
  }

  std::string name(set_name);
  const std::string comments[] = {
      "Character set \"" + name + "\" of the glyph files, written by glyphfont export.",
      "Every character is 9 rows of 15 cells, the cells code page 437 characters in UTF-8.",
  };
  // The numbers are height, baseline, longest line, old layout, comment count, print direction,
  // full layout and tag count. The comment count comes from the array because a reader skips
  // exactly that many lines before the first character.
  std::string out = "flf2a";
  out.push_back(hardblank);
  out += " 9 " + std::to_string(kBaselineRow) + " " + std::to_string(longest) + " -1 " +
         std::to_string(std::size(comments)) + " 0 0 " + std::to_string(tagged) + "\n";
  for (const std::string& comment : comments) out += comment + "\n";
  return out + body;
}

}  // namespace glyphfont

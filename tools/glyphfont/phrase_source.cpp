/*
 * Converts between the line-based text form of phrases and PhraseEntry values. ParsePhraseSource
 * checks the first line, turns each phrase line into code page 437 bytes, and then splits and
 * measures those bytes; WritePhraseSource goes the other way and refuses phrases that the format
 * could not carry. The two share kMagic and the field order of a line, which differs from the
 * member order of PhraseEntry, so a change to either has to be made in both.
 */
#include "tools/glyphfont/phrase_source.h"

#include "console/charset.h"
#include "tools/glyphfont/codepage.h"

namespace glyphfont {
namespace {

constexpr std::string_view kMagic = "glyphfont phrases 1";

bool Fail(std::string* error, size_t line_index, const std::string& what) {
  *error = "line " + std::to_string(line_index + 1) + ": " + what;
  return false;
}

}  // namespace

bool ParsePhraseSource(std::string_view text, std::vector<PhraseEntry>* phrases,
                       std::string* error) {
  phrases->clear();
  size_t index = 0, start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // For a last line without LF, `end` is the text's size, so `start` passes it and the loop
    // ends.
    start = end + 1;
    // Counted before anything is skipped, so comments and empty lines are included and errors name
    // the line an editor shows.
    const size_t line_index = index++;
    // Tested before comments are skipped: a "#" line or an empty line above the first line is
    // refused.
    if (first) {
      if (line != kMagic) {
        return Fail(error, line_index,
                    "not a phrase source (the first line must be \"glyphfont phrases 1\")");
      }
      first = false;
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    // Read as the zoom reads a phrase file's line; a character the page lacks is refused here
    // rather than stored as the "?" the zoom would show.
    std::u32string lacking;
    const std::string bytes = console::Cp437OfTextLine(line, line.size(), &lacking);
    if (!lacking.empty()) {
      return Fail(error, line_index, DescribeUnicode(lacking[0]) + " is not in code page 437");
    }
    std::vector<std::string> fields;
    size_t from = 0;
    // Five bars are split off and the rest is the phrase: "1|5|1|2|BIG|A|B" gives the set "BIG"
    // and the phrase "A|B".
    for (int i = 0; i < 5; ++i) {
      const size_t bar = bytes.find('|', from);
      if (bar == std::string::npos) {
        return Fail(error, line_index, "a phrase is NUMBER|SPEED|THRU|NEXT|SET|PHRASE");
      }
      fields.push_back(bytes.substr(from, bar - from));
      from = bar + 1;
    }
    fields.push_back(bytes.substr(from));
    const struct {
      const char* name;
      size_t length;
    } limits[] = {{"number", 9}, {"speed", 2}, {"thru", 9},
                  {"next", 9},   {"set", 9},   {"phrase", 40}};
    // Lengths are measured after the conversion, so "é", two bytes in UTF-8, counts as one
    // character.
    for (int i = 0; i < 6; ++i) {
      if (fields[i].size() > limits[i].length) {
        return Fail(error, line_index,
                    std::string("the ") + limits[i].name + " is longer than " +
                        std::to_string(limits[i].length) + " characters");
      }
    }
    // Reorders the line's fields into PhraseEntry's members: fields[5] is the phrase, fields[4]
    // the set, and fields[1] to fields[3] are speed, thru and next.
    phrases->push_back({fields[0], fields[5], fields[4], fields[1], fields[2], fields[3]});
  }
  // Still set when the text has no line at all, as the loop then never ran.
  if (first) return Fail(error, 0, "not a phrase source (empty)");
  return true;
}

bool WritePhraseSource(const std::vector<PhraseEntry>& phrases, std::string* text,
                       std::string* error) {
  text->assign(kMagic);
  text->push_back('\n');
  for (const PhraseEntry& entry : phrases) {
    const std::string* fields[] = {&entry.number, &entry.speed,    &entry.thru,
                                   &entry.next,   &entry.set_name, &entry.phrase};
    const std::string refused = "phrase \"" + entry.number + "\" cannot be written as text: ";
    // The number opens the line, so its first character alone decides whether the parser would
    // skip the line.
    if (!entry.number.empty() && entry.number[0] == '#') {
      *error = refused + "its number begins with \"#\"";
      return false;
    }
    std::string line;
    for (size_t i = 0; i < std::size(fields); ++i) {
      std::string field = *fields[i];
      field.erase(field.find_last_not_of(' ') + 1);  // npos + 1 == 0: all blanks go
      // The last field is exempt, because the parser takes whatever follows the fifth bar as the
      // phrase.
      if (i + 1 < std::size(fields) && field.find('|') != std::string::npos) {
        *error = refused + "a bar in a field before the phrase";
        return false;
      }
      if (field.find('\0') != std::string::npos) {
        *error = refused + "it holds a byte 0";
        return false;
      }
      for (char byte : field) AppendUtf8(line, UnicodeOfCp437(static_cast<uint8_t>(byte)));
      if (i + 1 < std::size(fields)) line.push_back('|');
    }
    *text += line + "\n";
  }
  return true;
}

}  // namespace glyphfont

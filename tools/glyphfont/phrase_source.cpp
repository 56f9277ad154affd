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
    start = end + 1;
    const size_t line_index = index++;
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
    for (int i = 0; i < 6; ++i) {
      if (fields[i].size() > limits[i].length) {
        return Fail(error, line_index,
                    std::string("the ") + limits[i].name + " is longer than " +
                        std::to_string(limits[i].length) + " characters");
      }
    }
    phrases->push_back({fields[0], fields[5], fields[4], fields[1], fields[2], fields[3]});
  }
  if (first) return Fail(error, 0, "not a phrase source (empty)");
  return true;
}

}  // namespace glyphfont

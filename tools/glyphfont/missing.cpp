/*
 * Works out which phrases a zoom could not show to the end and words the result for a user.
 * FindMissing splits a phrase into texts, reduces each to the characters looked up, and tests set
 * name plus character against the index keys; the set name must be padded as in the keys, or
 * nothing matches. Findings gather in one PhraseProblem, which DescribeProblem turns into a line.
 */
#include "tools/glyphfont/missing.h"

#include <cstdio>

#include "phrase/text_source.h"
#include "tools/glyphfont/codepage.h"
#include "tools/glyphfont/glyph_font.h"

namespace glyphfont {
namespace {

// The file a file phrase names, as the zoom run in `dir` opens it: a name from the root as it
// stands, any other in `dir`.
std::string PathInFolder(std::string_view dir, const std::string& name) {
  if (name[0] == '/') return name;
  std::string path(dir.empty() ? "." : dir);
  if (path.back() != '/') path.push_back('/');
  return path + name;
}

// Each text one zoom step of the phrase shows.
std::vector<std::string> TextsOf(const PhraseEntry& entry, std::string_view dir,
                                 PhraseProblem* problem) {
  const std::string& text = entry.phrase;
  // The first character decides: '/' is dropped and the rest is the text, '"' names a file that
  // gives one text a line, and anything else is shown whole. An empty phrase still yields one
  // empty text, so its blank is looked up.
  if (text.empty() || (text[0] != '/' && text[0] != '"')) return {text};
  if (text[0] == '/') return {text.substr(1)};
  std::string name = text.substr(1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  problem->file_name = name;
  std::FILE* file = name.empty() ? nullptr : phrase::OpenPhraseFileNamed(PathInFolder(dir, name));
  if (!file) {
    problem->file_unreadable = true;
    return {};
  }
  std::vector<std::string> lines = PhraseFileLines(file, &problem->not_in_code_page);
  std::fclose(file);
  return lines;
}

// Whether any key of `glyph_keys` belongs to the set `set_name`.
bool SetExists(const std::set<std::string>& glyph_keys, const std::string& set_name) {
  // Keys sort by bytes, so the first key not below the bare name is the set's first one if it has
  // any: "BLOCK    " lands on "BLOCK    A".
  const auto first = glyph_keys.lower_bound(set_name);
  return first != glyph_keys.end() && first->compare(0, set_name.size(), set_name) == 0;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

std::vector<std::string> PhraseFileLines(std::FILE* file,
                                         std::vector<std::string>* not_in_code_page) {
  std::vector<std::string> lines;
  while (!phrase::AtPhraseFileEnd(file)) {
    std::u32string lacking;
    lines.push_back(phrase::ReadPhraseFileLine(file, &lacking));
    for (size_t i = 0; i < lacking.size() && not_in_code_page; ++i) {
      // find gives the first position of the character, so a repeat finds an earlier one and is
      // skipped. The line is already in the list, so numbering starts at 1.
      if (lacking.find(lacking[i]) != i) continue;  // named once a line
      not_in_code_page->push_back("line " + std::to_string(lines.size()) + ": " +
                                  DescribeUnicode(lacking[i]) + " is not in code page 437");
    }
  }
  return lines;
}

std::string LookedUpCharacters(std::string_view text) {
  text = text.substr(0, kZoomTextLength);
  const size_t last = text.find_last_not_of(' ');
  const size_t length = last == std::string_view::npos ? 0 : last + 1;
  // "AB   " is cut to "AB" and gets one blank back; a text of blanks alone becomes a single blank.
  std::string looked_up(text.substr(0, length));
  if (length < static_cast<size_t>(kZoomTextLength)) looked_up.push_back(' ');
  return looked_up;
}

std::vector<PhraseProblem> FindMissing(const std::vector<PhraseEntry>& phrases,
                                       const std::set<std::string>& glyph_keys,
                                       std::string_view dir) {
  std::vector<PhraseProblem> problems;
  for (const PhraseEntry& entry : phrases) {
    PhraseProblem problem;
    problem.phrase = entry;
    for (const std::string& text : TextsOf(entry, dir, &problem)) {
      for (char c : LookedUpCharacters(text)) {
        // The key is tested before the list of missing characters, so each is listed once even
        // when several lines of a file use it.
        if (glyph_keys.count(entry.set_name + c) == 0 &&
            problem.missing.find(c) == std::string::npos) {
          problem.missing.push_back(c);
        }
      }
    }
    // Asked only when something is missing, since a glyph found already proves that the set
    // exists.
    if (!problem.missing.empty()) problem.set_absent = !SetExists(glyph_keys, entry.set_name);
    if (!problem.missing.empty() || problem.file_unreadable || !problem.not_in_code_page.empty()) {
      problems.push_back(problem);
    }
  }
  return problems;
}

std::string NameCharacter(uint8_t character) {
  std::string name = std::to_string(character);
  if (character == ' ') return name + " blank";
  if (character == 255) return name + " no-break blank";
  if (character == 0) return name;  // it has no picture
  name.push_back(' ');
  AppendUtf8(name, UnicodeOfCp437(character));
  return name;
}

std::string DescribeProblem(const PhraseProblem& problem) {
  std::string line =
      "phrase " + Quoted(problem.phrase.number) + " set " + Quoted(problem.phrase.set_name) + ":";
  if (problem.file_unreadable) line += " file " + Quoted(problem.file_name) + " cannot be read";
  if (!problem.missing.empty()) {
    line += problem.file_unreadable ? ";" : "";
    if (problem.set_absent) {
      line += " character set " + Quoted(problem.phrase.set_name) + " does not exist";
    } else {
      line += " no glyph for";
      for (size_t i = 0; i < problem.missing.size(); ++i) {
        line += (i ? ", " : " ") + NameCharacter(static_cast<uint8_t>(problem.missing[i]));
      }
    }
  }
  for (size_t i = 0; i < problem.not_in_code_page.size(); ++i) {
    line += (i > 0 || line.back() != ':' ? "; " : " ") + problem.not_in_code_page[i];
  }
  return line;
}

}  // namespace glyphfont

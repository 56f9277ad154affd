#include "tools/glyphfont/missing.h"

#include <fstream>
#include <sstream>

#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/glyph_font.h"

namespace glyphfont {
namespace {

constexpr char kCtrlZ = 26;

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *bytes = text.str();
  return !in.bad();
}

// Each text one zoom step of the phrase shows.
std::vector<std::string> TextsOf(const PhraseEntry& entry, std::string_view dir,
                                 PhraseProblem* problem) {
  const std::string& phrase = entry.phrase;
  if (phrase.empty() || (phrase[0] != '/' && phrase[0] != '"')) return {phrase};
  if (phrase[0] == '/') return {phrase.substr(1)};
  std::string name = phrase.substr(1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  problem->file_name = name;
  std::string bytes;
  const std::string path = name.empty() ? "" : name[0] == '/' ? name : FileInFolder(dir, name);
  if (name.empty() || !ReadWholeFile(path, &bytes)) {
    problem->file_unreadable = true;
    return {};
  }
  return PhraseFileLines(bytes);
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

std::vector<std::string> PhraseFileLines(std::string_view bytes) {
  const size_t end = std::min(bytes.find(kCtrlZ), bytes.size());
  bytes = bytes.substr(0, end);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t cr = bytes.find('\r', start);
    if (cr == std::string_view::npos) cr = bytes.size();
    lines.emplace_back(bytes.substr(start, std::min<size_t>(cr - start, kZoomTextLength)));
    start = cr + 1;
    if (start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return lines;
}

std::string LookedUpCharacters(std::string_view text) {
  text = text.substr(0, kZoomTextLength);
  const size_t last = text.find_last_not_of(' ');
  const size_t length = last == std::string_view::npos ? 0 : last + 1;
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
        if (glyph_keys.count(entry.set_name + c) == 0 &&
            problem.missing.find(c) == std::string::npos) {
          problem.missing.push_back(c);
        }
      }
    }
    if (!problem.missing.empty() || problem.file_unreadable) problems.push_back(problem);
  }
  return problems;
}

std::string DescribeProblem(const PhraseProblem& problem) {
  std::string line =
      "phrase " + Quoted(problem.phrase.number) + " set " + Quoted(problem.phrase.set_name) + ":";
  if (problem.file_unreadable) line += " file " + Quoted(problem.file_name) + " cannot be read";
  if (!problem.missing.empty()) {
    line += problem.file_unreadable ? ";" : "";
    line += " no glyph for";
    for (char c : problem.missing) line += " " + DescribeCharacter(static_cast<uint8_t>(c));
  }
  return line;
}

}  // namespace glyphfont

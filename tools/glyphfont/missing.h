// What stops a phrase's zoom before its end: characters without a glyph in the phrase's
// character set (the blank after each text included) and a phrase file that cannot be read.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/glyphfont/phrase_files.h"

namespace glyphfont {

constexpr int kZoomTextLength = 255;  // the longest text of one zoom step

// The lines of a phrase file from where `file` stands, read by the zoom's own reader: a line
// ends at CR, at CR LF or at LF alone; Ctrl-Z or the physical end ends the file; a line gives
// its first 255 characters, a UTF-8 line decoded to code page 437. Each character of a line
// that the page lacks (the zoom draws "?" for it) is named in `not_in_code_page` when given,
// once per line: "line 3: U+20AC € is not in code page 437". Leaves `file` at its end, open
// (the caller owns it).
std::vector<std::string> PhraseFileLines(std::FILE* file,
                                         std::vector<std::string>* not_in_code_page = nullptr);

// The characters a zoom looks up for one text, in order: every position up to the last
// non-blank one, then the blank after it (none when that last one is position 255).
std::string LookedUpCharacters(std::string_view text);

struct PhraseProblem {
  PhraseEntry phrase;
  std::string missing;    // characters without a glyph, each once, in order of first use
  std::string file_name;  // of a file phrase, as the phrase names it (trailing blanks cut)
  bool file_unreadable = false;
  bool set_absent = false;  // a character is missing and the set has no glyph at all
  std::vector<std::string> not_in_code_page;  // of the file's lines, as PhraseFileLines names them
};

// The phrases whose zoom stops early, each with what stops it, in the order given. `glyph_keys`
// holds the 10-byte keys of "KESTOVA.I3"; a file phrase's file is looked for in `dir` (named as
// the programs name files: apart from letter case when no exact match exists).
std::vector<PhraseProblem> FindMissing(const std::vector<PhraseEntry>& phrases,
                                       const std::set<std::string>& glyph_keys,
                                       std::string_view dir);

// One line for a user: the phrase number and set as stored, then what is missing, each
// character by its code and itself as code page 437 draws it (the blank and the no-break
// blank by name, code 0 by its code alone), e.g.
//   phrase "7        " set "BLOCK    ": no glyph for 120 x, 32 blank, 130 é
//   phrase "8        " set "BLOK     ": character set "BLOK     " does not exist
//   phrase "9        " set "BLOCK    ": file "news.txt" cannot be read
//   phrase "4        " set "BLOCK    ": line 3: U+20AC € is not in code page 437
std::string DescribeProblem(const PhraseProblem& problem);
// A character as DescribeProblem names it: "130 é", "32 blank".
std::string NameCharacter(uint8_t character);

}  // namespace glyphfont

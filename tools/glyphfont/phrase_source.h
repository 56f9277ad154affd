// The readable text source of phrases (the demo's are in demo-data/phrases.txt), which
// `glyphfont phrases` adds to TELVARIN's phrase files.
//
// UTF-8 text, one item a line (a CR before the LF is ignored); a line that is not UTF-8 is taken
// as code page 437 bytes, as TELVARIN reads a phrase file:
//   | line                                  | meaning                                        |
//   |---------------------------------------|------------------------------------------------|
//   | glyphfont phrases 1                   | the first line, exactly                        |
//   | (empty), or # any text                | ignored                                        |
//   | NUMBER|SPEED|THRU|NEXT|SET|PHRASE     | one phrase: fields 3, 4, 5, 6, 8 and 7, each   |
//   |                                       | taken as written (blanks count) and filled     |
//   |                                       | with blanks to its length: 9, 2, 9, 9, 9, 40   |
// The phrase is everything after the fifth bar, bars included; its characters are written in
// code page 437 (ASCII as itself); a character the page lacks, and a field longer than its
// length, are errors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/glyphfont/phrase_files.h"

namespace glyphfont {

// Parses a phrase source. True with `phrases` in the order given; false with `error` set to
// "line N: what is wrong".
bool ParsePhraseSource(std::string_view text, std::vector<PhraseEntry>* phrases,
                       std::string* error);

// The phrase source that ParsePhraseSource reads back as `phrases` (each field blank-padded to
// its length, as ReadPhrases gives them): the first line, then one line a phrase, each field's
// trailing blanks left out (padding puts them back), the bytes written as the code page 437
// characters they stand for. False with `error`, naming the phrase, when a phrase cannot be
// written so: a bar in a field before the phrase, a number beginning with "#" (the line would
// be a comment), or a byte 0.
bool WritePhraseSource(const std::vector<PhraseEntry>& phrases, std::string* text,
                       std::string* error);

}  // namespace glyphfont

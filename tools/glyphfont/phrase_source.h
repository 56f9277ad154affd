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

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/glyphfont/phrase_files.h"

namespace glyphfont {

// A line longer than this is refused (a comment aside, which is skipped however long): a phrase
// line holds at most 78 characters of fields, 3 bytes each in UTF-8.
constexpr size_t kMaxSourceLine = size_t{1} << 16;

// A phrase source read a phrase at a time, from a descriptor in blocks of kSourceBlock bytes or
// from text in memory: a source of any size is read with the same memory, a block and one
// line of at most kMaxSourceLine bytes.
constexpr size_t kSourceBlock = size_t{1} << 20;
struct PhraseReader {
  int fd = -1;            // read from here in blocks; -1: `text` is the whole source
  std::string name;       // as messages name the source
  std::string_view text;  // the unread bytes of the block (or of the text)
  std::vector<char> block;
  bool at_end = false;    // nothing more to read past `text`
  std::string line;       // the line being gathered across blocks
  bool line_cut = false;  // the line grew past kMaxSourceLine: its rest is dropped
  size_t lines = 0;       // lines read so far
};

// Readers of the descriptor `fd` (which the caller closes) and of `text`; `name` names the
// source in messages.
PhraseReader PhraseReaderOf(int fd, std::string_view name);
PhraseReader PhraseReaderOfText(std::string_view text);
// Reads the source's first line, which must be "glyphfont phrases 1". False with `error`, as
// NextPhrase gives it.
bool StartPhrases(PhraseReader& reader, std::string* error);
// The next phrase after StartPhrases: 1 with `entry`, 0 at the source's end, -1 with `error`,
// "NAME: line N: what is wrong" ("line N: ..." for text), or "cannot read NAME: the system's
// reason".
int NextPhrase(PhraseReader& reader, PhraseEntry* entry, std::string* error);

// Parses a phrase source held whole. True with `phrases` in the order given; false with `error`
// set to "line N: what is wrong".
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

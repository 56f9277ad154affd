// TELVARIN's phrase files in a folder, as far as the glyphfont tool reads them: "TELVARIN.DAT"
// (900-byte phrase records) listed through "TELVARIN.I3" (key: the phrase number, 9 bytes).
//
// The fields of a phrase record the tool uses, each a length byte and then its characters:
//   | offset | width  | field                                   |
//   |--------|--------|-----------------------------------------|
//   | 27     | 1 + 9  | field 3, phrase number                  |
//   | 60     | 1 + 40 | field 7, the phrase                     |
//   | 101    | 1 + 9  | field 8, character set                  |
// The phrase's first character says what a zoom shows: "/" characters 2..40 again and again,
// a double quote the lines of the text file named by characters 2..40, anything else the 40
// characters themselves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace glyphfont {

constexpr int kPhraseRecordSize = 900;
constexpr char kPhraseData[] = "TELVARIN.DAT";
constexpr char kPhraseIndexByNumber[] = "TELVARIN.I3";  // key length 9

struct PhraseEntry {
  std::string number;    // field 3, 9 bytes
  std::string phrase;    // field 7, 40 bytes
  std::string set_name;  // field 8, 9 bytes
};

// Every phrase of `dir`, in phrase-number order (the order of "TELVARIN.I3"). False with
// `error` when the files are missing, of another kind or damaged.
bool ReadPhrases(std::string_view dir, std::vector<PhraseEntry>* phrases, std::string* error);

}  // namespace glyphfont

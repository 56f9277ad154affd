// TELVARIN's phrase files in a folder, as far as the glyphfont tool reads them: "TELVARIN.DAT"
// (900-byte phrase records) listed through "TELVARIN.I3" (key: the phrase number, 9 bytes).
//
// The phrase record, each field a length byte and then its characters:
//   | offset       | width  | field                                                    |
//   |--------------|--------|----------------------------------------------------------|
//   | 0            | 4      | record prefix: zero bytes in the records written here    |
//   | 4            | 1 + 10 | field 1, date text                                       |
//   | 15           | 1 + 11 | field 2, time text                                       |
//   | 27           | 1 + 9  | field 3, phrase number (the key of "TELVARIN.I3")        |
//   | 37           | 1 + 2  | field 4, speed                                           |
//   | 40           | 1 + 9  | field 5, Thru                                            |
//   | 50           | 1 + 9  | field 6, Next                                            |
//   | 60           | 1 + 40 | field 7, the phrase (the key of "TELVARIN.I7")           |
//   | 101          | 1 + 9  | field 8, character set                                   |
//   | 111 + 79(k-1)| 1 + 78 | field 8 + k, display line k, k = 1..9                    |
//   | 822          | 1 + 77 | field 18, prompt line                                    |
// Records written here have every length byte equal to its field's length, as the form
// stores them.
// The phrase's first character says what a zoom shows: "/" characters 2..40 again and again,
// a double quote the lines of the text file named by characters 2..40, anything else the 40
// characters themselves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace glyphfont {

constexpr int kPhraseRecordSize = 900;
constexpr char kPhraseData[] = "TELVARIN.DAT";
constexpr char kPhraseIndexByNumber[] = "TELVARIN.I3";  // key length 9
constexpr char kPhraseIndexByText[] = "TELVARIN.I7";    // key length 40

// The fields of a phrase that the tool reads and writes, each blank-padded to its length
// (read: exactly as stored).
struct PhraseEntry {
  std::string number;    // field 3, 9 bytes
  std::string phrase;    // field 7, 40 bytes
  std::string set_name;  // field 8, 9 bytes
  std::string speed;     // field 4, 2 bytes
  std::string thru;      // field 5, 9 bytes
  std::string next;      // field 6, 9 bytes
};

// Every phrase of `dir`, in phrase-number order (the order of "TELVARIN.I3"). False with
// `error` when the files are missing, of another kind or damaged.
bool ReadPhrases(std::string_view dir, std::vector<PhraseEntry>* phrases, std::string* error);

// A phrase record of `entry` (each field blank-padded or cut to its length), dated `now`, its
// display lines blank, its prompt line the programs' prompt.
std::vector<uint8_t> PhraseRecordOf(const PhraseEntry& entry, const console::DateTime& now);

// Adds the phrases to the phrase files of `dir` ("TELVARIN.DAT", "TELVARIN.I3", "TELVARIN.I7"),
// creating the three files when none exists. Writes nothing and answers false, with `error`,
// when a phrase number is there already or given twice, when only some of the files exist or
// a file is not of its kind. All three files are flushed and closed at the end.
bool AddPhrases(std::string_view dir, const std::vector<PhraseEntry>& phrases,
                const console::DateTime& now, std::string* error);

}  // namespace glyphfont

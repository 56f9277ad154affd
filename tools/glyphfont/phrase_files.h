// TELVARIN's phrase files in a folder, as far as the glyphfont tool reads them: "TELVARIN.DAT"
// (900-byte phrase records) listed through "TELVARIN.I3" (key: the phrase number, 9 bytes).
//
// Phrase records are laid out as TELVARIN's form (phrase/phrase_form.h) lays them out, and the
// offsets used here are computed from its field table. Records written here have every length
// byte equal to its field's length, as the form stores them, and a zero prefix.
// The phrase's first character says what a zoom shows: "/" characters 2..40 again and again,
// a double quote the lines of the text file named by characters 2..40, anything else the 40
// characters themselves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "phrase/phrase_form.h"
#include "phrase/phrase_program.h"

namespace glyphfont {

constexpr int kPhraseRecordSize = phrase::kRecordSize;
constexpr char kPhraseData[] = "TELVARIN.DAT";
constexpr char kPhraseIndexByNumber[] = "TELVARIN.I3";  // key length 9
constexpr char kPhraseIndexByText[] = "TELVARIN.I7";    // key length 40
static_assert(std::string_view(kPhraseData) == phrase::kDataFileName &&
              std::string_view(kPhraseIndexByNumber) == phrase::kNumberIndexName &&
              std::string_view(kPhraseIndexByText) == phrase::kPhraseIndexName);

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

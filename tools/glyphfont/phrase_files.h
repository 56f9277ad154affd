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

#include <cstddef>
#include <functional>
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

// Where AddPhrases takes its phrases from, one at a time: 1 with the next phrase, 0 at the end,
// -1 with `error` (a source that cannot be read or parsed).
using PhraseSupply = std::function<int(PhraseEntry* entry, std::string* error)>;

// Adds the phrases `next` gives to the phrase files of `dir` ("TELVARIN.DAT", "TELVARIN.I3",
// "TELVARIN.I7"), creating the three files when none exists, and counts them in `added`. The
// phrases are one command of TELVARIN's log (the tool's writes go through it, as the program's
// do), committed at the end: a load ended before then leaves none of them. Writes nothing and
// answers false, with `error`, when a phrase number is there already or given twice, when
// `next` fails, when only some of the files exist or a file is not of its kind; a refusal
// found halfway gives up what was written before it (and removes the files it made).
//
// Memory does not grow with the phrases: one phrase at a time, the page cache (as the
// programs have it, at most kPageCacheLimit pages, about 40 MiB), the log's pending bytes
// (4 MiB before they leave memory), and the numbers of freed slots of existing files that the
// load fills (at most their free count); with the source's block, about 60 MiB at the most.
bool AddPhrases(std::string_view dir, const PhraseSupply& next, const console::DateTime& now,
                size_t* added, std::string* error);
// The same for phrases held in memory.
bool AddPhrases(std::string_view dir, const std::vector<PhraseEntry>& phrases,
                const console::DateTime& now, std::string* error);

}  // namespace glyphfont

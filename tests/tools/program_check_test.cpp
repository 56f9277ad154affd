// The three files of a program taken together: records against the entries of both indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/tools/file_images.h"
#include "tools/keycheck/check.h"

namespace keycheck_test {
namespace {

using keycheck::CheckProgramFiles;
using keycheck::Program;
using Lines = std::vector<std::string>;

// Puts each problem on its own line of a failure message, and "(none)" for an empty list so that
// the message does not just break off.
std::string Show(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text.empty() ? " (none)" : text;
}

// Also cuts: text longer than `width` loses its end, so the result is exactly `width` bytes.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// A phrase record as the form stores it: every field full length, its length byte before it.
std::vector<uint8_t> PhraseRecord(const std::string& number, const std::string& phrase) {
  std::vector<uint8_t> record(900, ' ');
  // The length byte at 27 belongs to the number in bytes 28..36, and the one at 60 to the phrase
  // in bytes 61..100. Those two ranges are the keys of TELVARIN.I3 and TELVARIN.I7.
  record[27] = 9;
  std::string field3 = Padded(number, 9);
  std::copy(field3.begin(), field3.end(), record.begin() + 28);
  record[60] = 40;
  std::string field7 = Padded(phrase, 40);
  std::copy(field7.begin(), field7.end(), record.begin() + 61);
  return record;
}

std::vector<uint8_t> GlyphRecord(const std::string& set, char character) {
  // Byte 37, between the set and the character, stays '#'. A key wrongly read as ten bytes in a
  // row from 28 would therefore end in '#' instead of the character.
  std::vector<uint8_t> record(183, '#');  // the length bytes hold anything
  std::string field = Padded(set, 9);
  std::copy(field.begin(), field.end(), record.begin() + 28);
  record[38] = static_cast<uint8_t>(character);
  return record;
}

// Orders entries by key and equal keys by record number, as a sound index needs them. Cases may
// thus append a wrong entry at the end of the list without damaging the tree built from it.
void SortEntries(std::vector<IndexEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
    int bytes = a.key.compare(b.key);  // char_traits compare bytes as unsigned
    return bytes != 0 ? bytes < 0 : a.record < b.record;
  });
}

// One program's files before they are written: the record file and the entries of each
// index (written as sound trees, so only the pairing of records and entries can be wrong).
struct ProgramImage {
  FileImage data;
  std::vector<IndexEntry> index[2];
  // False leaves that index file unwritten, so in a fresh folder it is missing.
  bool write_index[2] = {true, true};
};

// Takes the image by value, so sorting leaves the caller's entries in their order. Position i in
// `names`, `key_lengths` and `image.index` must mean the same index.
void WriteProgram(ProgramImage image, const TempFolder& folder, const std::string& data_name,
                  const std::string names[2], const int key_lengths[2]) {
  WriteImage(image.data, folder / data_name);
  for (int i = 0; i < 2; ++i) {
    if (!image.write_index[i]) continue;
    SortEntries(image.index[i]);
    WriteImage(BuildIndex(key_lengths[i], image.index[i]), folder / names[i]);
  }
}

// Phrases 1..5 with texts; phrase 3 erased. 60 more so that the indexes have two levels.
ProgramImage Phrases() {
  ProgramImage image;
  image.data = NewFile(900);
  for (int n = 1; n <= 65; ++n) {
    std::string number = std::to_string(n);
    // Odd phrases share the key "HELLO", which gives the second index 32 entries with equal keys,
    // told apart only by record number.
    std::string phrase = n % 2 ? "HELLO" : "WORLD " + number;  // repeats allowed
    int32_t record = Append(image.data, PhraseRecord(number, phrase));
    // Record 3 gets no entries, so list positions and record numbers part here: positions 0 to 3
    // hold records 1, 2, 4 and 5. Cases that damage an entry by its position rely on this.
    if (n == 3) continue;
    image.index[0].push_back({Padded(number, 9), record});
    image.index[1].push_back({Padded(phrase, 40), record});
  }
  // Leaves 64 live records among the numbers 1..65, matching the 64 entries in each index.
  Erase(image.data, 3);
  return image;
}

const std::string kTelvarinIndexes[2] = {"TELVARIN.I3", "TELVARIN.I7"};
const int kTelvarinKeys[2] = {9, 40};

// Each case damages one thing in a fresh sound image and compares the complete list of problems,
// so an extra message or another order fails too. The undamaged case comes first and shows that
// the image itself raises nothing.
TEST(CheckProgramFiles, TelvarinPairsRecordsAndEntries) {
  struct Case {
    const char* name;
    std::function<void(ProgramImage&)> damage;
    Lines problems;
  };
  // The case that brings record 3 back clears the free chain in the header but leaves the record's
  // bytes alone. Its expected keys are zero bytes because that is what the erased record holds
  // there.
  const Case cases[] = {
      {"sound", [](ProgramImage&) {}, {}},
      {"a live record missing from an index",
       [](ProgramImage& p) { p.index[0].erase(p.index[0].begin() + 1); },
       {"TELVARIN.I3: record 2 (key \"2        \") has no entry"}},
      {"an entry for an erased record",
       [](ProgramImage& p) {
         // Record 3 is the erased one. Only the second index names it, so the first must stay
         // unmentioned.
         p.index[1].push_back({Padded("HELLO", 40), 3});
       },
       {"TELVARIN.I7: entry \"HELLO                                   \" names record 3, "
        "which is erased"}},
      {"an entry past the end of the record file",
       [](ProgramImage& p) {
         // 66 is the first number past the 65 records.
         p.index[0].push_back({Padded("99", 9), 66});
       },
       {"TELVARIN.I3: entry \"99       \" names record 66, outside 1..65"}},
      {"an entry for the header record",
       [](ProgramImage& p) {
         // Number 0 is the header's place; records count from 1.
         p.index[0].push_back({Padded("0", 9), 0});
       },
       {"TELVARIN.I3: entry \"0        \" names record 0, outside 1..65"}},
      {"two entries for one record",
       [](ProgramImage& p) {
         // Record 2 keeps its proper entry, so the message must list both keys.
         p.index[0].push_back({Padded("X", 9), 2});
       },
       {"TELVARIN.I3: record 2 (key \"2        \") has 2 entries (\"2        \", "
        "\"X        \")"}},
      {"an entry under another key",
       [](ProgramImage& p) { p.index[1][3].key = Padded("HELLO!", 40); },
       {"TELVARIN.I7: record 5 (key \"HELLO                                   \") has an "
        "entry under another key \"HELLO!                                  \""}},
      {"a key that stops short of K",
       [](ProgramImage& p) { p.index[0][0].key = "1"; },
       {"TELVARIN.I3: record 1 (key \"1        \") has an entry under another key \"1\""}},
      {"an erased record brought back without its entries",
       [](ProgramImage& p) { SetHeader(p.data, -1, 0, 0); },
       {"TELVARIN.I3: record 3 (key " + keycheck::QuoteKey(std::string(9, '\0')) + ") has no entry",
        "TELVARIN.I7: record 3 (key " + keycheck::QuoteKey(std::string(40, '\0')) +
            ") has no entry"}},
      {"an index missing",
       [](ProgramImage& p) { p.write_index[1] = false; },
       {"TELVARIN.I7: not found in FOLDER"}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    ProgramImage image = Phrases();
    c.damage(image);
    WriteProgram(image, folder, "TELVARIN.DAT", kTelvarinIndexes, kTelvarinKeys);
    Lines expected = c.problems;
    // The folder's name is known only at run time, so expected lines carry the word FOLDER, whose
    // six letters are replaced here.
    for (std::string& line : expected) {
      size_t at = line.find("FOLDER");
      if (at != std::string::npos) line.replace(at, 6, folder.path);
    }
    Lines got = CheckProgramFiles(folder.path, Program::kTelvarin);
    EXPECT_EQ(got, expected) << c.name << ": got" << Show(got);
  }
}

// None of the records has an entry in the replaced index, yet only the damage to its page may be
// reported, not 64 missing entries.
TEST(CheckProgramFiles, ADamagedIndexIsNotComparedWithTheRecords) {
  TempFolder folder;
  WriteProgram(Phrases(), folder, "TELVARIN.DAT", kTelvarinIndexes, kTelvarinKeys);
  FileImage index = NewFile(keycheck::PageSize(9));  // root 1, its item count 0
  // Append runs first, as an argument, and returns the number of the new empty page, which
  // SetHeader then enters as the root.
  SetHeader(index, -1, 0, Append(index, {}));
  WriteImage(index, folder / "TELVARIN.I3");
  EXPECT_EQ(CheckProgramFiles(folder.path, Program::kTelvarin),
            Lines{"TELVARIN.I3: page 1: item count 0"});
}

TEST(CheckProgramFiles, ABrokenFreeChainStopsTheComparison) {
  // Which records are live cannot be known, so no record or entry is blamed.
  TempFolder folder;
  ProgramImage image = Phrases();
  // 70 lies outside 1..65, so the free chain cannot even be started. The indexes are written
  // sound, and the header's problem must be the only line.
  SetHeader(image.data, 70, 1, 0);
  WriteProgram(image, folder, "TELVARIN.DAT", kTelvarinIndexes, kTelvarinKeys);
  EXPECT_EQ(CheckProgramFiles(folder.path, Program::kTelvarin),
            Lines{"TELVARIN.DAT: header: first free record 70 outside 1..65 (or -1)"});
}

// Glyphs of two sets; the keys are the set (bytes 28..36) and the character (byte 38).
ProgramImage Glyphs() {
  ProgramImage image;
  image.data = NewFile(183);
  // "AB" and " ABC" check that trailing padding and a leading blank both count in the key. Three
  // sets of eight characters give 24 records, and each character appears three times in the second
  // index.
  const std::string sets[] = {"ABC", "AB", " ABC"};
  for (const std::string& set : sets) {
    for (char c : std::string(" AZaz09!")) {
      int32_t record = Append(image.data, GlyphRecord(set, c));
      // Nine bytes of set and one of character make the 10-byte key; byte 37 of the record is left
      // out.
      image.index[0].push_back({Padded(set, 9) + c, record});
      image.index[1].push_back({std::string(1, c), record});
    }
  }
  return image;
}

TEST(CheckProgramFiles, KestovaKeysComeFromTheSetAndTheCharacter) {
  const std::string names[2] = {"KESTOVA.I3", "KESTOVA.I4"};
  const int keys[2] = {10, 1};
  TempFolder folder;
  WriteProgram(Glyphs(), folder, "KESTOVA.DAT", names, keys);
  EXPECT_EQ(CheckProgramFiles(folder.path, Program::kKestova), Lines{});

  ProgramImage wrong = Glyphs();
  // The first index keeps the right key for this record, so only KESTOVA.I4 may be named.
  wrong.index[1][0].key = "Q";  // record 1, the blank of set ABC
  WriteProgram(wrong, folder, "KESTOVA.DAT", names, keys);
  EXPECT_EQ(CheckProgramFiles(folder.path, Program::kKestova),
            Lines{"KESTOVA.I4: record 1 (key \" \") has an entry under another key \"Q\""});
}

// The stages share one folder and build on each other: sound files in mixed spellings, then
// damaged ones under the same names, then sound ones under the exact names beside them.
TEST(CheckProgramFiles, FindsTheFilesWhateverTheirLetterCase) {
  const std::string lower[2] = {"telvarin.i3", "Telvarin.I7"};
  TempFolder folder;
  WriteProgram(Phrases(), folder, "telvarin.dat", lower, kTelvarinKeys);
  EXPECT_EQ(CheckProgramFiles(folder.path, Program::kTelvarin), Lines{});

  // Damage is named by the file's own name.
  ProgramImage damaged = Phrases();
  // The first entry belongs to record 1, since the list is still in the order of appending.
  damaged.index[0].erase(damaged.index[0].begin());
  WriteProgram(damaged, folder, "telvarin.dat", lower, kTelvarinKeys);
  EXPECT_EQ(CheckProgramFiles(folder.path, Program::kTelvarin),
            Lines{"telvarin.i3: record 1 (key \"1        \") has no entry"});

  // The exact name wins over another spelling.
  WriteProgram(Phrases(), folder, "TELVARIN.DAT", kTelvarinIndexes, kTelvarinKeys);
  // The damaged lower-case files are still in the folder, so an empty result means that the exact
  // names were chosen.
  EXPECT_EQ(CheckProgramFiles(folder.path, Program::kTelvarin), Lines{});
}

// Needs a file system that tells letter case apart, as the two spellings must be separate files.
// An empty result stands both for a choice that is not clear and for no file at all; an exact
// match is found even with the other spelling beside it.
TEST(FindFile, TwoSpellingsAndNoExactNameFindNothing) {
  TempFolder folder;
  WriteImage(NewFile(900), folder / "telvarin.dat");
  EXPECT_EQ(keycheck::FindFile(folder.path, "TELVARIN.DAT"), folder / "telvarin.dat");
  WriteImage(NewFile(900), folder / "Telvarin.Dat");
  EXPECT_EQ(keycheck::FindFile(folder.path, "TELVARIN.DAT"), "");
  EXPECT_EQ(keycheck::FindFile(folder.path, "telvarin.dat"), folder / "telvarin.dat");
  EXPECT_EQ(keycheck::FindFile(folder.path, "KESTOVA.DAT"), "");
}

TEST(QuoteKey, ShowsEveryByte) {
  EXPECT_EQ(keycheck::QuoteKey("AB 1"), "\"AB 1\"");
  // The length 4 is needed because the text contains a zero byte, at which the string would
  // otherwise end. Quote and backslash are shown in hex as well, so neither can be mistaken for
  // the closing quote or the start of an escape.
  EXPECT_EQ(keycheck::QuoteKey(std::string("\"\\\x00\xFF", 4)), "\"\\x22\\x5C\\x00\\xFF\"");
}

}  // namespace
}  // namespace keycheck_test

// keycheck: checks record files and B-tree index files byte by byte, without the keyed-file
// layer, so that a fault of the layer cannot hide itself. The keyed tests run the same checks
// after every flush.
//
// The formats are the keyed-file layer's, laid out once in keyed/keyed.h (record file: header
// record and free chain; index file: pages and item slots). What is checked against them:
//   Record file: the file is at least one record long and a whole number of records; first
//   free record -1 or a slot 1..count-1; free record count equal to the length of the free
//   chain; root page, in index files, 0 (empty) or a page 1..count-1; record size the one
//   expected (14..900 when not given). The chain is followed from the header, never further
//   than there are slots, so a cycle ends the walk.
//   Index file (R = PageSize(K)): item count 1..50, 25..50 outside the root; every child 0 or
//   a page 1..count-1; key length at most K. Every page is reached
//   from the root once, none is on the free chain, every leaf lies at one depth, a page is a
//   leaf exactly when all its children are 0, and reading the tree in order lists strictly
//   ascending entries: key bytes unsigned (a proper prefix first), then record number
//   (signed), as in an index that allows duplicate keys.
//
// Problems are lines of text, each naming the file and, where one is concerned, the page or
// record: "TELVARIN.I3: page 4: item count 0". A line holding kWarningMark reports what the
// layer never writes but reads without harm: a page that is lost (neither in the tree nor on
// the free chain: wasted space, the tree itself is sound), header filler that is not zero, a
// root field other than 0 in a record file.
// No bytes make a check crash, hang or read outside a buffer; it reads each page at most once.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace keycheck {

constexpr int kMinRecordSize = 14;
constexpr int kMaxRecordSize = 900;
constexpr int kMaxKeyLength = 40;
constexpr int kPageItems = 50;
constexpr int kMinPageItems = 25;
constexpr int kMaxProblemsPerFile = 100;  // past this a file's list ends with one count line
constexpr std::string_view kWarningMark = "warning: ";

constexpr int PageSize(int key_length) {
  return 5 + kPageItems * (key_length + 9);
}

// What the header and the free chain of a record file say.
struct FileSummary {
  bool header_ok = false;    // header read and record size right: the fields below mean something
  int record_size = 0;       // R as checked (the expected one, or the header's when none given)
  int32_t record_count = 0;  // slots, header included: file length div R
  int32_t first_free = -1;   // header fields as stored
  int32_t free_count = 0;
  int32_t root = 0;
  std::set<int32_t> freed;  // slots on the free chain, as far as it could be followed
  bool chain_ok = false;    // the chain ended at -1 inside the file without a cycle
};

struct IndexEntry {
  std::string key;
  int32_t record = 0;
  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// What an index file holds.
struct IndexSummary {
  FileSummary file;
  int key_length = 0;
  int depth = 0;             // levels from the root to the leaves; 0 when empty or unreadable
  int32_t pages_in_use = 0;  // pages reached from the root
  // Every reachable page was read and could be taken apart: `entries` lists the whole index.
  // False when the header is unusable or a subtree was left out (its page damaged beyond
  // reading, out of range, on the free chain or reached twice).
  bool complete = false;
  std::vector<IndexEntry> entries;  // in tree order (in-order reading), keys cut to K
};

enum class Program { kTelvarin, kKestova };

// Checks the record file at `path`: header, length, free chain. `record_size` 0 takes R from
// the header and requires 14..900; otherwise the header must hold exactly `record_size` (any
// size, so that index files can be checked as record files). Returns the problems, none when
// the file is sound; a file that cannot be opened is one problem. Fills `*out` when given.
std::vector<std::string> CheckRecordFile(const std::string& path, int record_size,
                                         FileSummary* out);

// Checks the index file at `path` with key length `key_length` (1..40): everything
// CheckRecordFile checks with R = PageSize(key_length), then every tree invariant above.
// Fills `*out` when given, entries included as far as they could be read.
std::vector<std::string> CheckIndexFile(const std::string& path, int key_length, IndexSummary* out);

// One index of a program: its file name, key length, and where its key lies in a record (one
// or two runs of bytes, joined in order).
struct KeyPart {
  int offset = 0;
  int length = 0;
};
struct IndexSpec {
  const char* name;
  int key_length;
  KeyPart parts[2];  // an unused part has length 0
};
struct ProgramSpec {
  const char* name;       // "TELVARIN"
  const char* data_name;  // "TELVARIN.DAT"
  int record_size;
  IndexSpec indexes[2];
};

// The three files of `which`.
const ProgramSpec& SpecOf(Program which);
// The key `index` gives the record `record` (record_size bytes): the bytes of its parts.
std::string KeyOfRecord(const IndexSpec& index, const uint8_t* record);

// The path of the file called `name` in `folder`, found as the programs find it: the exact
// name when it exists, else the one file whose name matches apart from letter case. Empty when
// there is none (or two or more case-insensitive matches and no exact one).
std::string FindFile(const std::string& folder, std::string_view name);

// Checks the three files of `which` in `folder` (found by FindFile; a missing one is a
// problem): each file alone, then that every live record (slots 1..count-1 not on the free
// chain) has exactly one entry in each index with its key, and that no entry names an erased
// slot or a slot outside the record file. An index that could not be read whole is not
// compared (its own problems stand for it). When the program's log ("TELVARIN.LOG") holds
// committed commands, the files are checked as the program's next start leaves them (the
// commands applied to copies; problem lines name the files as ever), and when those commands
// are not all in the files yet, a warning says so first: "TELVARIN.LOG: warning: 2 committed
// commands not yet in the files; the program applies them at its next start". A log the
// program's start refuses is damage, said first, and the files are checked as they are: one
// that names a file not the program's, one with a frame past what its kind holds, one changed
// in front of whole later commits (not a torn tail), one holding commands for a file that is
// gone and that it did not make afresh: "TELVARIN.LOG: frame 0 at byte 32 names \"../x\", not
// a file of this program; the program does not start on it (move the log away to start
// afresh)".
std::vector<std::string> CheckProgramFiles(const std::string& folder, Program which);

// Whether `problem` is a warning (a lost page) rather than damage.
bool IsWarning(std::string_view problem);
// How many of `problems` are damage, not warnings.
int CountDamage(const std::vector<std::string>& problems);

// `key` for a problem line: in double quotes, bytes outside 32..126 (and the quote and
// backslash) as \xNN.
std::string QuoteKey(std::string_view key);

}  // namespace keycheck

// The keyed-file layer: fixed-length record files and B-tree index files, a page cache shared
// by every open index, and the fatal-error report.
//
// Record file (".DAT", and every index file underneath), R bytes a record, record n at n*R.
// All integers little-endian, signed ones two's complement.
//
//   Header record (record 0), R bytes:
//   | offset | width     | field             | meaning                                         |
//   |--------|-----------|-------------------|-------------------------------------------------|
//   | 0      | 4, signed | first free record | head of the free chain (last erased), -1: none  |
//   | 4      | 4, signed | free record count | erased records on the chain                     |
//   | 8      | 4, signed | root page         | index files only; 0 in a record file            |
//   | 12     | 2, uns.   | record size       | R                                               |
//   | 14     | R - 14    | filler            | zero bytes                                      |
//
//   Data record: bytes 0-3 the record prefix (the caller's), bytes 4..R-1 the caller's fields.
//   Erased record: bytes 0-3 the next erased record (-1 ends the chain); the rest zeros.
//   The record count is the file length div R, read at open and then kept in memory.
//
// Index file: a record file with R = P = 5 + 50 * (K + 9), K the key length (1..40).
//   Page record (pages numbered from 1):
//   | 0 | 1, uns.   | item count     | 1..50                                              |
//   | 1 | 4, signed | leftmost child | page of the entries below item 1; 0 in a leaf      |
//   | 5 | 50*(K+9)  | item slots     | slot i at 5 + (i - 1) * (K + 9)                    |
//   Item slot: | 0 | 4 | record number | 4 | 4 | right child (0 in a leaf) | 8 | 1 | key length L |
//              | 9 | K | key bytes (the first L count) |
//   B-tree of order 25: every page but the root holds 25..50 items, every leaf at one depth.
//   Entries are ordered by key (unsigned bytes, a proper prefix first), then, where duplicates
//   are allowed, by record number (signed).
//
// Failures: opening and creating a record file, and opening an index file, are soft (they set
// StatusOk false). Every other failure is fatal: the report below is drawn, a key is awaited,
// and the program ends with exit code 0 through console::EndProgram. In tests EndProgram only
// records the end; from then on the layer is halted: every operation returns at once without
// touching a file, and look-ups answer false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "keyed/file_seam.h"

namespace keyed {

constexpr int kMinRecordSize = 14;
constexpr int kMaxRecordSize = 900;
constexpr int kMaxKeyLength = 40;
constexpr int kPageItems = 50;
constexpr int kMinPageItems = 25;
constexpr int kPageCacheSize = 26;
constexpr int kWorkBufferSize = 2464;   // the largest page: 5 + 50 * (40 + 9) rounded up
constexpr int kMemoryNeeded = 66580;    // page cache and working buffer, allocated at start

// Error numbers of the fatal-error report. Other numbers are operating-system error numbers
// of a failed create, open, position, close or commit, or 103 when the file is not open.
constexpr int kErrorShortRead = 100;
constexpr int kErrorShortWrite = 101;
constexpr int kErrorNotOpen = 103;
constexpr int kErrorRecordTooBig = 1000;
constexpr int kErrorRecordTooSmall = 1001;
constexpr int kErrorKeyTooLong = 1002;
constexpr int kErrorRecordSizeDiffers = 1003;
constexpr int kErrorPageSizeDiffers = 1004;
constexpr int kErrorNoMemory = 1005;
constexpr int kErrorDamagedPage = 1006;  // a page that breaks the format: never trusted

constexpr int PageSize(int key_length) { return 5 + kPageItems * (key_length + 9); }

struct Kit;

// An open record file. Callers never look inside.
struct DataFile {
  int handle = -1;         // seam handle; -1 while closed
  std::string name;        // as given at open or create (the report names it)
  uint16_t record_size = 0;
  int32_t first_free = -1;  // working copy of the header, written back on flush and close
  int32_t free_count = 0;
  int32_t root = 0;
  int32_t record_count = 0;  // slots, header included
};

// One level of an index's current position: a page and an item index, 0 before item 1.
struct PathLevel {
  int32_t page = 0;
  int item = 0;
};

// An open index file and its current position (empty path: no position).
struct IndexFile {
  DataFile pages;
  uint8_t key_length = 0;
  bool duplicates = true;
  int32_t root = 0;
  std::vector<PathLevel> path;
  int id = 0;  // tells this index's pages apart in the shared page cache
};

struct CachedPage;  // defined in page_cache.h

// The layer's state for one program: the result flag, the shared page cache and working
// buffer, the file seam, and the console the fatal report is drawn on.
struct Kit {
  bool StatusOk = true;  // the one result flag of every keyed-file operation
  console::Console* con = nullptr;
  FileSeam seam;
  std::vector<CachedPage*> cache;  // kPageCacheSize buffers, allocated by KitInit
  std::vector<uint8_t> work;       // the working buffer
  uint64_t use_clock = 0;          // for least-recently-used eviction
  int next_index_id = 1;
  bool halted = false;   // a fatal error was reported; nothing more is done
  int last_error = 0;    // number of the last fatal error, 0 when none
};

// Allocates the page cache and the working buffer; fatal 1005 when that memory is not there.
void KitInit(Kit& kit, console::Console& con);
// Frees the cache buffers (does not write them: close or flush the indexes first).
void KitRelease(Kit& kit);

// --- Record files ----------------------------------------------------------------------------

void DataCreate(Kit& kit, DataFile& file, std::string_view name, uint16_t record_size);
void DataOpen(Kit& kit, DataFile& file, std::string_view name, uint16_t record_size);
void DataClose(Kit& kit, DataFile& file);  // header written back, then closed
void DataFlush(Kit& kit, DataFile& file);  // header written back, then fsync
void DataAppend(Kit& kit, DataFile& file, int32_t& record_number, const void* record);
void DataErase(Kit& kit, DataFile& file, int32_t record_number);
void DataRead(Kit& kit, DataFile& file, int32_t record_number, void* record);
void DataWrite(Kit& kit, DataFile& file, int32_t record_number, const void* record);
int32_t DataLength(Kit& kit, DataFile& file);  // slots, header included: 1 on a fresh file

// --- Index files -----------------------------------------------------------------------------
// Keys are byte strings; every operation given a key first cuts the caller's variable to K.

void IndexCreate(Kit& kit, IndexFile& index, std::string_view name, uint8_t key_length,
                 bool duplicates);
void IndexOpen(Kit& kit, IndexFile& index, std::string_view name, uint8_t key_length,
               bool duplicates);
void IndexClose(Kit& kit, IndexFile& index);
void IndexFlush(Kit& kit, IndexFile& index);
void IndexInsert(Kit& kit, IndexFile& index, int32_t record_number, std::string& key);
void IndexRemove(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key);
void IndexFindExact(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key);
void IndexFindAtLeast(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key);
void IndexStepNext(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key);
void IndexStepPrev(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key);

// --- Fatal errors ----------------------------------------------------------------------------

// Draws the report for `error` (file and record where one is concerned, `file` empty for
// 1005), writes "KEYFILE.ERR", waits for a key and ends the program with exit code 0.
void FatalError(Kit& kit, int error, std::string_view file, int32_t record);

}  // namespace keyed

// Building a whole index at once, and reading many records at once: what a rebuild of an
// index from its record file needs to run near the speed of the disk.
//
// An index built here holds exactly the entries that inserting the same entries one by one,
// in the order given, into the empty index would have left (IndexInsert), in the same page
// format and under the same tree invariants (keycheck finds it sound); only the layout of
// the pages differs: they are filled bottom-up from the sorted entries, numbered in the order
// they are written, and each is written once, many pages to a transfer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "keyed/keyed.h"

namespace keyed {

// One entry to build an index from: a key (the first `key_length` bytes of `key`) and the
// record it stands for.
struct IndexEntry {
  int32_t record = 0;
  uint8_t key_length = 0;
  uint8_t key[kMaxKeyLength] = {};
  // Sets the key, cut to kMaxKeyLength bytes (the build cuts it to the index's K).
  void SetKey(std::string_view text);
};

// Fills the open, empty `index` (as IndexCreate leaves it: no page, root 0) with `entries`,
// as IndexInsert of each in turn would, keys cut to the index's key length: with duplicates
// allowed every entry is kept (entries equal in key and record number once); without, the
// first entry of each key is kept. The pages are written to the index file directly, then
// the header with the root, so the file on disk is whole at once; nothing is synced (as
// after the inserts, IndexFlush commits it). StatusOk true, the position cleared. `entries`
// is left in an unspecified order. An index that is not empty is filled by IndexInsert, one
// entry after the other. A closed index is fatal 103, one opened read-only fatal
// kErrorReadOnly; a failed write is fatal (the system's error number, or 101 for a short
// write) and names the index file and the page.
void IndexBuild(Kit& kit, IndexFile& index, std::vector<IndexEntry>& entries);

// Reads the `count` records `first` .. first + count - 1 of `file` whole into `records`
// (count * R bytes) in one transfer, as that many DataRead calls would. Fatal as DataRead:
// 103 when the file is not open, 100 for records beyond the end (naming the first record not
// read), the system's error number when the read fails.
void DataReadBlock(Kit& kit, DataFile& file, int32_t first, int32_t count, void* records);

}  // namespace keyed

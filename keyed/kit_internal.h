// What the parts of the keyed-file layer share among themselves: little-endian helpers and the
// whole-record transfers that every header, record and page goes through. Not for callers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "keyed/keyed.h"

namespace keyed {

inline int32_t GetInt32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // one load; the files are little-endian on any host
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return static_cast<int32_t>(v);
}
inline uint16_t GetUint16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline void PutInt32(uint8_t* p, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void PutUint16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// What a transfer needs to know of a file, and what its failure report names.
struct FileRef {
  int handle = -1;
  int record_size = 0;
  std::string_view name;
};
inline FileRef RefOf(const DataFile& file) {
  return {file.handle, file.record_size, file.name};
}

// The shared working buffer (kWorkBufferSize bytes). Requires an initialised kit.
uint8_t* WorkBuffer(Kit& kit);

// Reads or writes record `number` whole. On failure the fatal report has been made (103 not
// open; 100 for a read and 101 for a write that failed or fell short, whatever the system's
// reason) and the answer is false.
bool ReadSlot(Kit& kit, const FileRef& file, int32_t number, void* buffer);
bool WriteSlot(Kit& kit, const FileRef& file, int32_t number, const void* buffer);

// Writes the header record from the handle's working copy (through the working buffer); the
// file counts as changed (the next commit syncs it) and its header as stored.
bool WriteHeader(Kit& kit, DataFile& file);
// Writes the header only when the working copy differs from what the file holds; a closed
// handle is fatal 103. What a close does before it closes.
bool StoreHeader(Kit& kit, DataFile& file);
// The commit of a flush: StoreHeader, then a sync when anything reached the file since the
// last commit (a file that is not changed is neither written nor synced).
bool CommitFile(Kit& kit, DataFile& file);
// Reads the header of a freshly opened file into the handle and sets the record count.
// A file too short for a whole header record is 100 (record 0); then `size_differs_error`
// (1003 or 1004) is reported when the stored record size is not the handle's.
bool ReadHeader(Kit& kit, DataFile& file, int size_differs_error);

// The slot a new record or page goes into: the head of the free chain (taken off it), else a
// new slot at the end (the record count grows). A chain link outside the file is fatal 1006.
// A head this handle erased itself is taken off without a read: its link is remembered.
bool TakeFreeSlot(Kit& kit, DataFile& file, int32_t* number);
// Puts slot `number` on the free chain: written at once, bytes 0-3 the old head, the rest 0.
bool EraseSlot(Kit& kit, DataFile& file, int32_t number);

// Opens (read-only when `mode` says so) or creates through the seam; gives up an open `file`
// (without writing its header) once the new one is there. The seam's error number, 0 on
// success; on failure a closed `file` takes the name (cut to 66), nothing else changes.
int OpenHandle(Kit& kit, DataFile& file, std::string_view name, uint16_t record_size, bool create,
               OpenMode mode = OpenMode::kReadWrite);
// What every operation that would change a file asks first: false, after fatal error
// kErrorReadOnly naming the file and `record`, when the file was opened read-only.
bool MayChange(Kit& kit, const DataFile& file, int32_t record);
// Closes the descriptor without writing anything (after a fatal error, or when a file is
// given up); the handle becomes closed.
void AbandonHandle(Kit& kit, DataFile& file);
// Closes the descriptor after the header was written; fatal with the system's error number.
bool CloseHandle(Kit& kit, DataFile& file);
// Commits the file to the disk; fatal with the system's error number.
bool SyncHandle(Kit& kit, DataFile& file);

// --- The write-ahead log's part (keyed/log*.cpp; the overlay in keyed/log_pending.cpp) -------
// Transfers of every file go through these: a file the kit's log keeps (opened for writing
// while the kit has a log) has its writes kept pending until the commit and its reads see them;
// any other file is read and written through the seam. Errors as the seam's; a failure of the
// log file itself has been reported already (the kit is halted).
int FileReadAt(Kit& kit, int handle, uint64_t offset, void* buffer, size_t size, size_t* done);
int FileWriteAt(Kit& kit, int handle, uint64_t offset, const void* buffer, size_t size,
                size_t* done);
// Whether the kit's log keeps the file of `handle`.
bool LogKeeps(const Kit& kit, int handle);
// A file just opened for writing joins the log (a file of the same name that was in it before
// is the same file). `cut`: a create, its old bytes given up as a pending cut to length 0;
// `created`: the file is new (the folder is synced at the next checkpoint). The seam's error
// number, 0 on success. Without a log nothing happens.
int LogAttach(Kit& kit, int handle, std::string_view name, int record_size, bool cut, bool created);
// The length of a file just opened, given what the seam answered: a logged file's length with
// its pending changes.
uint64_t LogLearnLength(Kit& kit, int handle, uint64_t length);
// Before a logged file's descriptor is closed: a commit, then the file synced. False after a
// fatal error.
bool LogBeforeClose(Kit& kit, const DataFile& file);
// The descriptor leaves the log (its place in the log, by name, stays).
void LogDetach(Kit& kit, int handle);
// IndexFlush's staging without its commit: changed pages written (pending), root and header.
bool StageIndex(Kit& kit, IndexFile& index);

// Answers whether the kit is halted; a halted kit's operations set StatusOk false and stop.
inline bool Halted(Kit& kit) {
  if (kit.halted) kit.StatusOk = false;
  return kit.halted;
}

}  // namespace keyed

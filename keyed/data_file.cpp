// Record files: the header kept in the handle, whole-record transfers, the free chain.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "keyed/kit_internal.h"
#include "keyed/log.h"

namespace keyed {
namespace {

void EncodeHeader(const DataFile& file, uint8_t* bytes) {
  std::memset(bytes, 0, file.record_size);
  PutInt32(bytes + 0, file.first_free);
  PutInt32(bytes + 4, file.free_count);
  PutInt32(bytes + 8, file.root);
  PutUint16(bytes + 12, file.record_size);
}

void ForgetFreeLinks(DataFile& file) {
  file.known_free.clear();
  file.free_base = -1;
}

// The handle of a file that is not open: it keeps only its name, for the report.
void MarkClosed(DataFile& file) {
  file.handle = -1;
  file.record_size = 0;
  file.read_only = false;
  file.first_free = -1;
  file.free_count = 0;
  file.root = 0;
  file.record_count = 0;
  file.changed = false;
  file.header_stored = false;
  ForgetFreeLinks(file);
  file.known_free.shrink_to_fit();
}

// The links of the free chain this handle wrote, kept so that taking a slot off the chain
// reads nothing. At most this many; beyond it the oldest are forgotten (and read again).
constexpr size_t kKnownFreeLinks = 1 << 16;

void RememberFreeLink(DataFile& file, int32_t number, int32_t next) {
  if (file.known_free.empty()) file.free_base = next;
  if (file.known_free.size() >= kKnownFreeLinks) {
    const size_t dropped = kKnownFreeLinks / 2;
    file.free_base = file.known_free[dropped - 1];
    file.known_free.erase(file.known_free.begin(), file.known_free.begin() + dropped);
  }
  file.known_free.push_back(number);
}

// The link of the chain's head when this handle wrote it: true with `next` set.
bool TakeKnownFreeLink(DataFile& file, int32_t head, int32_t* next) {
  if (file.known_free.empty() || file.known_free.back() != head) return false;
  file.known_free.pop_back();
  *next = file.known_free.empty() ? file.free_base : file.known_free.back();
  return true;
}

bool HeaderDiffers(const DataFile& file) {
  return !file.header_stored || file.stored_first_free != file.first_free ||
         file.stored_free_count != file.free_count || file.stored_root != file.root;
}

void NoteHeaderStored(DataFile& file) {
  file.header_stored = true;
  file.stored_first_free = file.first_free;
  file.stored_free_count = file.free_count;
  file.stored_root = file.root;
}

bool AllZero(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

bool CheckRecordSize(Kit& kit, const DataFile& file) {
  if (file.record_size > kMaxRecordSize) {
    FatalError(kit, kErrorRecordTooBig, file.name, 0);
    return false;
  }
  if (file.record_size < kMinRecordSize) {
    FatalError(kit, kErrorRecordTooSmall, file.name, 0);
    return false;
  }
  return true;
}

// Whether `record` names a data slot of the open `file`; a number from a damaged index that
// does not is fatal 1006 before anything is written. A closed file is left to the transfer,
// which reports 103.
bool InsideFile(Kit& kit, const DataFile& file, int32_t record) {
  if (file.handle < 0 || (record >= 1 && record < file.record_count)) return true;
  FatalError(kit, kErrorDamagedPage, file.name, record);
  return false;
}

}  // namespace

bool ReadSlot(Kit& kit, const FileRef& file, int32_t number, void* buffer) {
  if (file.handle < 0) {
    FatalError(kit, kErrorNotOpen, file.name, number);
    return false;
  }
  if (number < 0) {  // a position before the start of the file cannot be read
    FatalError(kit, kErrorShortRead, file.name, number);
    return false;
  }
  size_t done = 0;
  const size_t size = static_cast<size_t>(file.record_size);
  const int error =
      FileReadAt(kit, file.handle, static_cast<uint64_t>(number) * size, buffer, size, &done);
  if (error != 0 || done < size) {  // whatever the system's reason, the record was not read
    FatalError(kit, kErrorShortRead, file.name, number);
    return false;
  }
  return true;
}

bool WriteSlot(Kit& kit, const FileRef& file, int32_t number, const void* buffer) {
  if (file.handle < 0) {
    FatalError(kit, kErrorNotOpen, file.name, number);
    return false;
  }
  if (number < 0) {
    FatalError(kit, kErrorShortWrite, file.name, number);
    return false;
  }
  size_t done = 0;
  const size_t size = static_cast<size_t>(file.record_size);
  const int error =
      FileWriteAt(kit, file.handle, static_cast<uint64_t>(number) * size, buffer, size, &done);
  if (error != 0 || done < size) {  // a full disk included: the record was not written whole
    FatalError(kit, kErrorShortWrite, file.name, number);
    return false;
  }
  return true;
}

bool WriteHeader(Kit& kit, DataFile& file) {
  if (file.handle < 0) {
    FatalError(kit, kErrorNotOpen, file.name, 0);
    return false;
  }
  assert(file.record_size <= kWorkBufferSize);
  uint8_t* work = WorkBuffer(kit);
  EncodeHeader(file, work);
  file.changed = true;  // even a failed write may have reached the file in part
  file.header_stored = false;
  if (!WriteSlot(kit, RefOf(file), 0, work)) return false;
  NoteHeaderStored(file);
  return true;
}

bool StoreHeader(Kit& kit, DataFile& file) {
  if (file.handle < 0) {
    FatalError(kit, kErrorNotOpen, file.name, 0);
    return false;
  }
  return !HeaderDiffers(file) || WriteHeader(kit, file);
}

bool CommitFile(Kit& kit, DataFile& file) {
  if (!StoreHeader(kit, file)) return false;
  if (LogKeeps(kit, file.handle)) {  // the log's commit covers every logged file at once
    LogCommit(kit);
    file.changed = false;
    return !kit.halted;
  }
  if (!file.changed) return true;  // nothing reached the file since the last commit
  if (!SyncHandle(kit, file)) return false;
  file.changed = false;
  return true;
}

bool ReadHeader(Kit& kit, DataFile& file, int size_differs_error) {
  assert(file.record_size <= kWorkBufferSize);
  uint8_t* work = WorkBuffer(kit);
  size_t done = 0;
  const int error = FileReadAt(kit, file.handle, 0, work, file.record_size, &done);
  // A file too short for one whole record is a short read before its stored size is looked
  // at: whatever its first bytes say, record 0 cannot be read.
  if (error != 0 || done < file.record_size) {
    FatalError(kit, kErrorShortRead, file.name, 0);
    return false;
  }
  if (GetUint16(work + 12) != file.record_size) {
    FatalError(kit, size_differs_error, file.name, 0);
    return false;
  }
  file.first_free = GetInt32(work + 0);
  file.free_count = GetInt32(work + 4);
  file.root = GetInt32(work + 8);
  // A header with bytes the layer would not write (filler other than zeros) is written back
  // at the next flush or close, as it always was; a read-only file's is taken as it is.
  if (file.read_only || AllZero(work + 14, file.record_size - 14u)) NoteHeaderStored(file);
  uint64_t length = 0;
  const int size_error = SeamSize(kit.seam, file.handle, &length);
  if (size_error != 0) {
    FatalError(kit, size_error, file.name, 0);
    return false;
  }
  length = LogLearnLength(kit, file.handle, length);
  const uint64_t count = length / file.record_size;
  file.record_count = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  return true;
}

bool TakeFreeSlot(Kit& kit, DataFile& file, int32_t* number) {
  if (file.first_free == -1) {
    *number = file.record_count++;
    return true;
  }
  // The header and every erased slot come from the disk: a link outside the file would
  // overwrite the header or read nowhere.
  if (file.first_free < 1 || file.first_free >= file.record_count) {
    FatalError(kit, kErrorDamagedPage, file.name, file.first_free);
    return false;
  }
  const int32_t slot = file.first_free;
  int32_t next = -1;
  if (!TakeKnownFreeLink(file, slot, &next)) {
    ForgetFreeLinks(file);
    uint8_t* work = WorkBuffer(kit);
    if (!ReadSlot(kit, RefOf(file), slot, work)) return false;
    next = GetInt32(work);
  }
  file.first_free = next;
  --file.free_count;
  file.changed = true;
  *number = slot;
  return true;
}

bool EraseSlot(Kit& kit, DataFile& file, int32_t number) {
  uint8_t* work = WorkBuffer(kit);
  const size_t size = file.handle >= 0 ? file.record_size : 0;
  std::memset(work, 0, size);
  if (size >= 4) PutInt32(work, file.first_free);
  file.changed = true;
  if (number == 0) file.header_stored = false;  // a misuse, but the header on disk is gone
  if (!WriteSlot(kit, RefOf(file), number, work)) return false;
  RememberFreeLink(file, number, file.first_free);
  file.first_free = number;
  ++file.free_count;
  return true;
}

int OpenHandle(Kit& kit, DataFile& file, std::string_view name, uint16_t record_size, bool create,
               OpenMode mode) {
  const std::string_view used = name.substr(0, kMaxNameLength);
  const bool read_only = !create && mode == OpenMode::kReadOnly;
  // With a log a create does not truncate: the cut is a pending change that reaches the file
  // with the commit (keyed/log.h).
  const bool logged = kit.log != nullptr && !read_only;
  int handle = -1;
  bool created = false;
  int error = 0;
  if (create && logged) {
    error = SeamOpen(kit.seam, used, /*read_only=*/false, &handle);
    if (error == ENOENT) {
      error = SeamCreate(kit.seam, used, &handle);
      created = error == 0;
    }
  } else {
    error =
        create ? SeamCreate(kit.seam, used, &handle) : SeamOpen(kit.seam, used, read_only, &handle);
  }
  if (error == 0 && logged) {
    error = LogAttach(kit, handle, used, record_size, create, created);
    if (error != 0) SeamClose(kit.seam, handle);
  }
  if (error != 0) {
    // A handle that stays closed names the file it failed on, for a later report of 103.
    if (file.handle < 0) file.name = std::string(used);
    kit.open_error = error;
    return error;
  }
  if (file.handle >= 0) AbandonHandle(kit, file);
  MarkClosed(file);
  file.handle = handle;
  file.name = std::string(used);
  file.record_size = record_size;
  file.read_only = read_only;
  return 0;
}

bool MayChange(Kit& kit, const DataFile& file, int32_t record) {
  if (!file.read_only) return true;
  FatalError(kit, kErrorReadOnly, file.name, record);
  return false;
}

void AbandonHandle(Kit& kit, DataFile& file) {
  LogDetach(kit, file.handle);
  if (file.handle >= 0) SeamClose(kit.seam, file.handle);
  MarkClosed(file);
}

bool CloseHandle(Kit& kit, DataFile& file) {
  if (!LogBeforeClose(kit, file)) {  // commits and syncs a logged file first
    AbandonHandle(kit, file);
    return false;
  }
  LogDetach(kit, file.handle);
  const int error = SeamClose(kit.seam, file.handle);
  MarkClosed(file);
  if (error != 0) {
    FatalError(kit, error, file.name, 0);
    return false;
  }
  return true;
}

bool SyncHandle(Kit& kit, DataFile& file) {
  const int error = SeamSync(kit.seam, file.handle);
  if (error != 0) {
    FatalError(kit, error, file.name, 0);
    return false;
  }
  return true;
}

// --- The record operations ---------------------------------------------------------------------

void DataCreate(Kit& kit, DataFile& file, std::string_view name, uint16_t record_size) {
  if (Halted(kit)) return;
  if (OpenHandle(kit, file, name, record_size, /*create=*/true) != 0) {
    kit.StatusOk = false;
    return;
  }
  kit.StatusOk = true;
  file.changed = true;  // the file was truncated: the next flush commits that
  if (!CheckRecordSize(kit, file)) return;
  file.record_count = 1;
  WriteHeader(kit, file);
}

void DataOpen(Kit& kit, DataFile& file, std::string_view name, uint16_t record_size,
              OpenMode mode) {
  if (Halted(kit)) return;
  if (OpenHandle(kit, file, name, record_size, /*create=*/false, mode) != 0) {
    kit.StatusOk = false;
    return;
  }
  kit.StatusOk = true;
  if (!CheckRecordSize(kit, file)) return;
  ReadHeader(kit, file, kErrorRecordSizeDiffers);
}

void DataClose(Kit& kit, DataFile& file) {
  if (Halted(kit)) {
    AbandonHandle(kit, file);  // releases the descriptor, writes nothing
    return;
  }
  if (!StoreHeader(kit, file)) return;
  CloseHandle(kit, file);
}

void DataFlush(Kit& kit, DataFile& file) {
  if (Halted(kit)) return;
  CommitFile(kit, file);
}

void DataAppend(Kit& kit, DataFile& file, int32_t& record_number, const void* record) {
  if (Halted(kit)) return;
  if (!MayChange(kit, file, 0)) return;
  int32_t number = 0;
  // The header reaches the file with the next flush. Every program writes under its log, whose
  // commit makes the header and the record one unit; without a log a program ended between
  // them may leave the header naming a slot that holds a record, which keycheck reports.
  if (!TakeFreeSlot(kit, file, &number)) return;
  file.changed = true;
  if (!WriteSlot(kit, RefOf(file), number, record)) return;
  record_number = number;
}

void DataErase(Kit& kit, DataFile& file, int32_t record_number) {
  if (Halted(kit)) return;
  if (!MayChange(kit, file, record_number) || !InsideFile(kit, file, record_number)) return;
  EraseSlot(kit, file, record_number);
}

void DataRead(Kit& kit, DataFile& file, int32_t record_number, void* record) {
  if (Halted(kit)) return;
  ReadSlot(kit, RefOf(file), record_number, record);
}

void DataWrite(Kit& kit, DataFile& file, int32_t record_number, const void* record) {
  if (Halted(kit)) return;
  if (!MayChange(kit, file, record_number) || !InsideFile(kit, file, record_number)) return;
  file.changed = true;
  ForgetFreeLinks(file);  // the slot may be on the chain: its link is read again when needed
  WriteSlot(kit, RefOf(file), record_number, record);
}

int32_t DataLength(Kit& kit, DataFile& file) {
  if (Halted(kit)) return 0;
  return file.record_count;
}

}  // namespace keyed

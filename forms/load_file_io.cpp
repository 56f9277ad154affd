/*
 * Copies records between a keyed data file and a plain file of equal blocks, one record to a block
 * with no header. AppendFromLoadFile appends each whole block as a record, and DumpToLoadFile
 * writes out the records whose slots are not free. Both return the number of blocks and the first
 * error, which RunTimeError translates from an errno value.
 */
#include "forms/load_file_io.h"

#include <cerrno>
#include <string>
#include <vector>

#include "keyed/free_chain.h"

namespace forms {

namespace {

int CloseLoadFile(keyed::Kit& kit, int handle) {
  const int error = keyed::SeamClose(kit.seam, handle);
  return error == 0 ? 0 : RunTimeError(LoadFileStep::kClose, error);
}

}  // namespace

int RunTimeError(LoadFileStep step, int error) {
  switch (error) {
    case ENOENT:
      return kRunTimeFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kRunTimePathNotFound;
    case EMFILE:
    case ENFILE:
      return kRunTimeTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return kRunTimeAccessDenied;
    case EBADF:
      return kRunTimeInvalidHandle;
    case EROFS:
      return kRunTimeWriteProtected;
    default:
      // The step matters only for errors not listed above. An error of 0 also lands here, as after
      // a short write, and gives the disk write error.
      return step == LoadFileStep::kRead ? kRunTimeDiskReadError : kRunTimeDiskWriteError;
  }
}

LoadFileOutcome AppendFromLoadFile(keyed::Kit& kit, keyed::DataFile& file, std::string_view name,
                                   uint8_t* record) {
  LoadFileOutcome outcome;
  int handle = -1;  // the seam finds the file whatever the letter case of its name
  if (const int error = keyed::SeamOpen(kit.seam, name, /*read_only=*/true, &handle); error != 0) {
    outcome.error = RunTimeError(LoadFileStep::kOpen, error);
    return outcome;
  }
  const size_t size = file.record_size;
  std::vector<uint8_t> block(size);
  for (uint64_t offset = 0; !kit.halted; offset += size) {
    size_t done = 0;
    if (const int error = keyed::SeamReadAt(kit.seam, handle, offset, block.data(), size, &done);
        error != 0) {
      outcome.error = RunTimeError(LoadFileStep::kRead, error);
      break;
    }
    // With records of 100 bytes, a file of 250 gives two blocks; the third read gets 50 bytes and
    // ends the loop without an error. Reading into `block` keeps such a remainder out of the
    // caller's record.
    if (done < size) break;  // the end of the file, or a remainder shorter than a block
    std::copy(block.begin(), block.end(), record);
    int32_t number = 0;
    keyed::DataAppend(kit, file, number, record);
    ++outcome.blocks;
  }
  // A halt or a failed read also comes through here, so an opened file is closed either way. The
  // close error counts only if nothing failed earlier.
  const int close_error = CloseLoadFile(kit, handle);
  if (outcome.error == 0) outcome.error = close_error;
  return outcome;
}

LoadFileOutcome DumpToLoadFile(keyed::Kit& kit, keyed::DataFile& file, std::string_view name,
                               uint8_t* record, bool stop_at_first_error) {
  LoadFileOutcome outcome;
  int handle = -1;
  if (const int error = keyed::SeamCreate(kit.seam, name, &handle); error != 0) {
    outcome.error = RunTimeError(LoadFileStep::kCreate, error);
    // Marks that there is nothing to close. Without stop_at_first_error the loop still reads the
    // records in use but writes none.
    handle = -1;
    if (stop_at_first_error) return outcome;
  }
  const std::vector<bool> freed = keyed::DataFreeSlots(kit, file);
  const size_t size = file.record_size;
  const int32_t count = keyed::DataLength(kit, file);
  for (int32_t n = 1; n < count && !kit.halted; ++n) {
    if (freed[n]) continue;
    keyed::DataRead(kit, file, n, record);
    if (outcome.error != 0) continue;  // once a write failed, the rest is read but not written
    size_t done = 0;
    // The place follows from the blocks written, not from n, so free slots leave no gaps: with
    // slot 2 free, records 1 and 3 of 100 bytes go to offsets 0 and 100.
    const int error =
        keyed::SeamWriteAt(kit.seam, handle, uint64_t(outcome.blocks) * size, record, size, &done);
    if (error != 0 || done < size) {
      outcome.error = RunTimeError(LoadFileStep::kWrite, error);
      if (stop_at_first_error) break;
      continue;
    }
    ++outcome.blocks;
  }
  if (handle >= 0) {
    const int close_error = CloseLoadFile(kit, handle);
    if (outcome.error == 0) outcome.error = close_error;
  }
  return outcome;
}

}  // namespace forms

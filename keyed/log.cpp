// The log's side of the kit (keyed/log.h, keyed/kit_internal.h): files joining and leaving
// the log, the log closed, abandoned and bounded, and the log's file name.
#include "keyed/log.h"

#include <algorithm>
#include <string>

#include "files/file_names.h"
#include "keyed/kit_internal.h"
#include "keyed/log_commit.h"
#include "keyed/log_pending.h"
#include "keyed/log_state.h"
#include "keyed/log_writer.h"

namespace keyed {

std::string LogFileName(std::string_view program) {
  return std::string(program) + ".LOG";
}

void LogDeleter::operator()(Log* log) const {
  delete log;
}

LoggedFile* FileOf(const Kit& kit, int handle) {
  if (!kit.log || handle < 0 || static_cast<size_t>(handle) >= kit.log->by_handle.size())
    return nullptr;
  const int number = kit.log->by_handle[static_cast<size_t>(handle)];
  return number < 0 ? nullptr : &kit.log->files[static_cast<size_t>(number)];
}

int FileNumber(const Log& log, const LoggedFile& file) {
  return static_cast<int>(&file - log.files.data());
}

int SyncFolder(FileSeam& seam, const std::string& folder) {
  int handle = -1;
  int error = SeamOpen(seam, folder, /*read_only=*/true, &handle);
  if (error != 0) return error;
  error = SeamSync(seam, handle);
  const int close_error = SeamClose(seam, handle);
  return error != 0 ? error : close_error;
}

// A file this round creates (there was none) is named in the log, with a lengths frame that
// gives it no bytes, synced, before anything is written to it, and its name and the log's are
// made durable in the folder first: a start after a crash before its first commit finds the
// file cut back to nothing, which the program makes afresh, never a file half written. The
// error of the seam, or kErrorShortWrite, else 0 (the report is made).
int MarkCreated(Kit& kit, LoggedFile& file) {
  Log& log = *kit.log;
  if (const int error = SyncFolder(kit.seam, log.folder); error != 0) {
    FatalError(kit, error, log.name, 0);
    return error;
  }
  Batch batch;
  StartRound(log, batch);
  // A file of this name this round already has frames of (it went away under the program and
  // was made again) takes nothing unlogged: a recovery would replay those frames over it.
  if (file.named) file.cut_in_round = true;
  // The name alone: the cut to nothing of a file created empty stays pending, logged only
  // with the command's frames of it, if it ever has any (GoFrameless).
  AddName(log, batch, file);
  AddLengths(log, batch, kLengths, &LoggedFile::committed_length);
  // Inside the file, as a commit writes: the growth's zeros synced first.
  if (!Grow(kit, log.size + batch.bytes.size()) || !WriteBatch(kit, batch)) return kErrorShortWrite;
  if (const int error = SeamSyncData(kit.seam, log.handle); error != 0) {
    FatalError(kit, error, log.name, 0);
    return error;
  }
  // Recovery needs that frame until the command's commit: no checkpoint before it, and it
  // names every file's committed end for the command's straight writes (invariant 7).
  log.command_in_log = true;
  for (LoggedFile& each : log.files) each.length_logged |= each.named;
  return 0;
}

bool LogKeeps(const Kit& kit, int handle) {
  return FileOf(kit, handle) != nullptr;
}

int LogAttach(Kit& kit, int handle, std::string_view name, int record_size, bool cut,
              bool created) {
  if (!kit.log) return 0;
  Log& log = *kit.log;
  const std::string resolved = files::ResolveFileName(name);
  auto found = std::find_if(log.files.begin(), log.files.end(),
                            [&](const LoggedFile& f) { return f.resolved == resolved; });
  if (found == log.files.end()) {
    log.files.emplace_back();
    found = log.files.end() - 1;
    found->name = std::string(name);
    found->resolved = resolved;
  }
  LoggedFile& file = *found;
  if (cut && !file.known) {
    // What the file holds is given up: its length matters no more (the commit cuts it).
    file.known = true;
    file.disk_length = created ? 0 : kNoCut;
    file.committed_length = created ? 0 : kNoCut;
  }
  file.fresh = created;
  file.frameless = file.cut_after_create = false;
  file.handle = handle;
  file.record_size = std::max(record_size, 1);
  if (static_cast<size_t>(handle) >= log.by_handle.size())
    log.by_handle.resize(static_cast<size_t>(handle) + 1, -1);
  log.by_handle[static_cast<size_t>(handle)] = FileNumber(log, file);
  if (cut) PendingCut(log, file, 0);
  if (!created) return 0;
  log.folder_unsynced = true;
  return MarkCreated(kit, file);
}

uint64_t LogLearnLength(Kit& kit, int handle, uint64_t length) {
  LoggedFile* file = FileOf(kit, handle);
  if (file == nullptr) return length;
  if (!file->known) {
    file->known = true;
    file->length = file->disk_length = file->committed_length = length;
  }
  return file->length;
}

bool LogBeforeClose(Kit& kit, const DataFile& data) {
  LoggedFile* file = FileOf(kit, data.handle);
  if (file == nullptr) return true;
  LogCommit(kit);
  if (kit.halted) return false;
  if (file->unsynced) {
    if (const int error = SeamSync(kit.seam, file->handle); error != 0) {
      FatalError(kit, error, data.name, 0);
      return false;
    }
    file->unsynced = false;
  }
  return true;
}

void LogDetach(Kit& kit, int handle) {
  LoggedFile* file = FileOf(kit, handle);
  if (file == nullptr) return;
  kit.log->by_handle[static_cast<size_t>(handle)] = -1;
  if (file->handle == handle) file->handle = -1;
}

void LogClose(Kit& kit) {
  if (!kit.log) return;
  if (kit.halted) {
    LogAbandon(kit);
    return;
  }
  LogCommit(kit);
  if (!kit.halted && Checkpoint(kit, /*to_nothing=*/true)) {
    Log& log = *kit.log;
    int error = log.direct >= 0 ? SeamClose(kit.seam, log.direct) : 0;
    const int close_error = SeamClose(kit.seam, log.handle);
    log.direct = log.handle = -1;
    if (error == 0) error = close_error;
    if (error != 0) FatalError(kit, error, log.name, 0);
    kit.log.reset();
    return;
  }
  LogAbandon(kit);
}

void LogSetBounds(Kit& kit, size_t spill_bytes, uint64_t checkpoint_bytes, uint64_t growth_bytes) {
  if (!kit.log) return;
  kit.log->spill_bytes = spill_bytes;
  kit.log->checkpoint_bytes = checkpoint_bytes;
  kit.log->growth_bytes = std::max<uint64_t>(growth_bytes, 1);
}

void LogAbandon(Kit& kit) {
  if (!kit.log) return;
  if (kit.log->direct >= 0) SeamClose(kit.seam, kit.log->direct);
  if (kit.log->handle >= 0) SeamClose(kit.seam, kit.log->handle);
  kit.log.reset();
}

}  // namespace keyed

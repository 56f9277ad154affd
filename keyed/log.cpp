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
  file.handle = handle;
  file.record_size = std::max(record_size, 1);
  if (static_cast<size_t>(handle) >= log.by_handle.size())
    log.by_handle.resize(static_cast<size_t>(handle) + 1, -1);
  log.by_handle[static_cast<size_t>(handle)] = FileNumber(log, file);
  if (cut) PendingCut(log, file, 0);
  if (created) log.folder_unsynced = true;
  return 0;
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

// The commit and the checkpoint (keyed/log_commit.h): one log write and one sync make a
// command's changes one unit, then the files are written; a checkpoint syncs the files and
// empties the log.
#include "keyed/log_commit.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "keyed/kit_internal.h"
#include "keyed/log.h"
#include "keyed/log_pending.h"
#include "keyed/log_spill.h"
#include "keyed/log_writer.h"

namespace keyed {
namespace {

// Writes a committed file's pending changes to it, unsynced.
bool Apply(Kit& kit, LoggedFile& file) {
  Log& log = *kit.log;
  auto fail = [&](int error, uint64_t offset, bool in_log) {
    if (in_log)
      FatalError(kit, error, log.name, 0);
    else
      FatalError(kit, error, file.name, static_cast<int32_t>(offset / file.record_size));
    return false;
  };
  if (file.handle < 0) return fail(kErrorNotOpen, 0, false);
  if (file.cut < file.disk_length) {
    if (const int error = SeamTruncate(kit.seam, file.handle, file.cut); error != 0)
      return fail(error, file.cut, false);
    file.disk_length = file.cut;
  }
  file.unsynced = true;
  for (auto& [offset, extent] : file.pending) {
    if (extent.log_offset < 0) {
      size_t done = 0;
      const int error =
          SeamWriteAt(kit.seam, file.handle, offset, extent.bytes.data(), extent.length, &done);
      if (error != 0 || done < extent.length) return fail(kErrorShortWrite, offset + done, false);
    } else {
      bool in_log = false;
      const int error = CopyFromLog(kit, log.handle, static_cast<uint64_t>(extent.log_offset),
                                    file.handle, offset, extent.length, &in_log);
      if (error != 0) return fail(error, offset, in_log);
    }
    file.disk_length = std::max(file.disk_length, offset + extent.length);
  }
  if (file.disk_length != file.length) {
    if (const int error = SeamTruncate(kit.seam, file.handle, file.length); error != 0)
      return fail(error, file.length, false);
    file.disk_length = file.length;
  }
  file.pending.clear();
  file.cut = kNoCut;
  file.cut_unlogged = kNoCut;
  file.changed = false;
  file.fresh = false;
  file.frameless = file.cut_after_create = false;
  file.straight = false;
  file.committed_length = file.length;
  return true;
}

// The kernel writes a file back in pages of this size.
constexpr uint64_t kWritebackPage = 4096;

// Starts the disk on the bytes the command running sent straight to `file` that the commit
// will not write again: whole pages past its committed end, in front of the first byte still
// pending there, so that the disk writes them while the commit stages and writes the rest. The
// commit's sync of the file waits for them as for the others; until then they are bytes past
// the committed end, which a recovery cuts off unless the commit comes (invariant 6).
void StartStraightWriteback(Kit& kit, const LoggedFile& file) {
  if (!file.straight || file.handle < 0 || file.committed_length == kNoCut) return;
  const uint64_t from = file.committed_length;
  uint64_t to = file.disk_length;
  auto it = file.pending.upper_bound(from);
  if (it != file.pending.begin() && std::prev(it)->first + std::prev(it)->second.length > from)
    --it;
  if (it != file.pending.end()) to = std::min(to, it->first);
  const uint64_t first = (from + kWritebackPage - 1) / kWritebackPage * kWritebackPage;
  const uint64_t last = to / kWritebackPage * kWritebackPage;
  if (last > first) SeamStartWritebackRange(kit.seam, file.handle, first, last - first);
}

}  // namespace

int CopyFromLog(Kit& kit, int log_handle, uint64_t from, int handle, uint64_t to, uint64_t size,
                bool* log_failed) {
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(size, kChunk)));
  for (uint64_t at = 0; at < size; at += kChunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, size - at));
    size_t done = 0;
    int error = SeamReadAt(kit.seam, log_handle, from + at, buffer.data(), n, &done);
    if (error != 0 || done < n) {
      *log_failed = true;
      return kErrorShortRead;  // whatever the system's reason, as for every transfer
    }
    error = SeamWriteAt(kit.seam, handle, to + at, buffer.data(), n, &done);
    if (error != 0 || done < n) return kErrorShortWrite;
  }
  return 0;
}

bool Checkpoint(Kit& kit, bool to_nothing) {
  Log& log = *kit.log;
  // The files and the folder first, the log emptied only after them (invariant 3). Every
  // file's writes are started before the first sync waits, so that they overlap.
  for (LoggedFile& file : log.files)
    if (file.unsynced && file.handle >= 0) SeamStartWriteback(kit.seam, file.handle);
  for (LoggedFile& file : log.files) {
    if (!file.unsynced || file.handle < 0) continue;
    if (const int error = SeamSync(kit.seam, file.handle); error != 0) {
      FatalError(kit, error, file.name, 0);
      return false;
    }
    file.unsynced = false;
  }
  if (log.folder_unsynced) {
    if (const int error = SyncFolder(kit.seam, log.folder); error != 0) {
      FatalError(kit, error, log.name, 0);
      return false;
    }
    log.folder_unsynced = false;
  }
  if (to_nothing) {
    if (log.physical == 0) return true;
    int error = SeamTruncate(kit.seam, log.handle, 0);
    if (error == 0) error = SeamSync(kit.seam, log.handle);
    if (error != 0) {
      FatalError(kit, error, log.name, 0);
      return false;
    }
    log.size = log.physical = 0;
    log.last_block.clear();
    return true;
  }
  if (log.size == 0) return true;
  // The log is used again from its start, its length kept, so that a commit rewrites it in
  // place and its sync need not change the file's length. A header of zeros, synced before the
  // first frame of the next round is written, makes every frame of this round unreadable
  // (invariant 4).
  const uint8_t zeros[kLogHeaderSize] = {};
  size_t done = 0;
  int error = SeamWriteAt(kit.seam, log.handle, 0, zeros, kLogHeaderSize, &done);
  if (error != 0 || done < kLogHeaderSize) error = kErrorShortWrite;
  if (error == 0) error = SeamSyncData(kit.seam, log.handle);
  if (error != 0) {
    FatalError(kit, error, log.name, 0);
    return false;
  }
  log.size = 0;
  log.last_block.clear();
  return true;
}

void LogCommit(Kit& kit) {
  if (!kit.log || Halted(kit)) return;
  Log& log = *kit.log;
  if (std::none_of(log.files.begin(), log.files.end(),
                   [](const LoggedFile& f) { return f.changed; }))
    return;  // nothing pending: nothing written, nothing synced (invariant 5)
  // A file the command created, with many bytes, is committed by a sync of it rather than
  // frames of them: it has them all already (invariant 11).
  for (LoggedFile& file : log.files) {
    if (!file.fresh || !file.changed || file.frameless) continue;
    uint64_t held = 0;
    for (const auto& [offset, extent] : file.pending) held += extent.length;
    if (held >= kStraightCommitBytes) GoFrameless(log, file);
  }
  if (!SpillStraight(kit)) return;
  // Only the bytes the command changed are framed, while no frame of it is in the log yet: a
  // replayed earlier frame of the command would otherwise put its bytes back where the commit
  // holds none.
  if (!log.command_in_log)
    for (LoggedFile& file : log.files) {
      if (!file.changed) continue;
      if (const int error = NarrowToChanges(kit, file, log.narrowing); error != 0) {
        FatalError(kit, error, file.name, 0);
        return;
      }
    }
  Batch& batch = log.commit_batch;
  batch.Clear();
  StartRound(log, batch);
  for (LoggedFile& file : log.files)
    if (file.changed) AddChanges(log, batch, file);
  AddLengths(log, batch, kCommit, &LoggedFile::length);
  // What went straight to the files is on the disk before the commit that counts it
  // (invariant 10): their data and lengths, every file's writes started before the first
  // sync waits.
  for (LoggedFile& file : log.files)
    if (file.straight) SeamStartWriteback(kit.seam, file.handle);
  for (LoggedFile& file : log.files) {
    if (!file.straight) continue;
    if (const int error = SeamSyncData(kit.seam, file.handle); error != 0) {
      FatalError(kit, error, file.name, 0);
      return;
    }
  }
  const uint64_t before = log.size;
  const uint64_t end = (log.size + batch.bytes.size() + kSeamDirectBlock - 1) / kSeamDirectBlock *
                       kSeamDirectBlock;  // the blocks a commit written around the cache fills
  if (!Grow(kit, end) || !WriteBatch(kit, batch, /*commit=*/true)) return;
  if (const int error = SeamSyncData(kit.seam, log.handle); error != 0) {
    // The command did not commit, and nothing of it reached the files (invariant 12): its
    // frames are cut off again, as far as the system lets us, so that the next start does not
    // apply what the user was told failed.
    SeamTruncate(kit.seam, log.handle, before);
    FatalError(kit, error, log.name, 0);
    return;
  }
  // The log holds the commit: now the files (invariant 1), a failure fatal (invariant 13).
  for (LoggedFile& file : log.files)
    if (file.changed && !Apply(kit, file)) return;
  log.memory = 0;
  log.spare_runs.clear();
  batch.Clear();
  if (batch.bytes.capacity() > kChunk) std::vector<uint8_t>().swap(batch.bytes);  // not kept
  for (LoggedFile& file : log.files) file.length_logged = false;
  log.command_in_log = false;
  if (log.size > log.checkpoint_bytes) Checkpoint(kit);
}

void FlushTogether(Kit& kit, DataFile& data, std::initializer_list<IndexFile*> indexes) {
  if (Halted(kit)) return;
  if (!kit.log) {
    DataFlush(kit, data);
    for (IndexFile* index : indexes) IndexFlush(kit, *index);
    return;
  }
  if (!StoreHeader(kit, data)) return;
  // The records a long command appended are all in the file by now (its header, below the
  // committed end, is written after the commit): the disk starts on them while the indexes'
  // pages are staged and written.
  if (const LoggedFile* file = FileOf(kit, data.handle)) StartStraightWriteback(kit, *file);
  for (IndexFile* index : indexes)
    if (!StageIndex(kit, *index)) return;
  LogCommit(kit);
  data.changed = false;
  for (IndexFile* index : indexes) index->pages.changed = false;
}

}  // namespace keyed

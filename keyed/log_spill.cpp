// The long command's spill: pending bytes out of memory, to the log or straight to the file
// (keyed/log_spill.h).
#include "keyed/log_spill.h"

#include <algorithm>
#include <vector>

#include "keyed/kit_internal.h"
#include "keyed/log_commit.h"
#include "keyed/log_pending.h"
#include "keyed/log_writer.h"

namespace keyed {

// Whether a frame of the command running holds bytes of [from, to): bytes written there go to
// the log again, so that its newer frame, not an older one, is what a recovery leaves
// (invariant 9).
bool InLog(const LoggedFile& file, uint64_t from, uint64_t to) {
  auto it = file.pending.upper_bound(from);
  if (it != file.pending.begin()) --it;
  for (; it != file.pending.end() && it->first < to; ++it)
    if (it->second.log_offset >= 0 && it->first + it->second.length > from) return true;
  return false;
}

// Whether bytes at `offset` (a pending image held in memory, in the second form) may go
// straight to their file: they lie past what the last commit left and the file has no pending
// cut in this round (a read then finds them in the file): invariants 6 and 8.
bool MayGoStraight(const LoggedFile& file, uint64_t offset) {
  return file.cut == kNoCut && !file.cut_in_round && file.committed_length != kNoCut &&
         offset >= file.committed_length;
}

namespace {

bool MayGoStraight(const LoggedFile& file, uint64_t offset, const Extent& extent) {
  return extent.log_offset < 0 && MayGoStraight(file, offset);
}

// A cut in this round (a file created or rebuilt since the last checkpoint) keeps the files
// from taking bytes straight (invariant 8); before the command's first frames a checkpoint
// ends the round.
bool EndRoundOfCuts(Kit& kit) {
  Log& log = *kit.log;
  if (log.command_in_log ||
      std::none_of(log.files.begin(), log.files.end(), [](const LoggedFile& f) {
        return f.changed && f.cut_in_round && f.cut == kNoCut;
      }))
    return true;
  return Checkpoint(kit);
}

struct StraightImage {
  LoggedFile* file;
  uint64_t offset;
  std::vector<uint8_t> bytes;
};

// Takes the pending images that may go straight to their files out of the files' maps, before
// the log's frames are made of what stays.
std::vector<StraightImage> TakeStraightImages(Log& log) {
  std::vector<StraightImage> images;
  for (LoggedFile& file : log.files) {
    if (!file.changed) continue;
    for (auto it = file.pending.begin(); it != file.pending.end();) {
      if (!MayGoStraight(file, it->first, it->second)) {
        ++it;
        continue;
      }
      log.memory -= it->second.bytes.size();
      images.push_back({&file, it->first, std::move(it->second.bytes)});
      it = file.pending.erase(it);
    }
  }
  return images;
}

// Writes the batch (the frames of what stays pending, or none) with a lengths frame when a
// straight image's file has none in this command, syncs the log when it holds a new lengths
// frame (invariant 7), then writes the straight images to their files.
bool SendStraight(Kit& kit, Batch& batch, std::vector<StraightImage>& images) {
  Log& log = *kit.log;
  const bool log_lengths = std::any_of(
      images.begin(), images.end(), [](const StraightImage& i) { return !i.file->length_logged; });
  if (log_lengths) {
    // Every open file whose committed end is known is named, so that this one synced frame
    // covers the straight writes the command makes to any of them later: a big commit that
    // sends an index's new pages straight then needs no lengths frame and log sync of its own.
    for (LoggedFile& file : log.files)
      if (file.handle >= 0 && file.known && file.committed_length != kNoCut)
        AddName(log, batch, file);
    AddLengths(log, batch, kLengths, &LoggedFile::committed_length);
  }
  if (!WriteBatch(kit, batch)) return false;
  // From now on the round holds what recovery needs of this command: no checkpoint before
  // its commit.
  log.command_in_log = true;
  for (auto& [extent, at] : batch.placed) {
    extent->log_offset = static_cast<int64_t>(at);
    KeepSpareRun(log, extent->bytes);
  }
  if (log_lengths) {
    if (const int error = SeamSyncData(kit.seam, log.handle); error != 0) {
      FatalError(kit, error, log.name, 0);
      return false;
    }
    for (LoggedFile& file : log.files) file.length_logged |= file.named;
  }
  for (StraightImage& image : images) {
    LoggedFile& file = *image.file;
    size_t done = 0;
    const int error = SeamWriteAt(kit.seam, file.handle, image.offset, image.bytes.data(),
                                  image.bytes.size(), &done);
    if (error != 0 || done < image.bytes.size()) {
      FatalError(kit, kErrorShortWrite, file.name,
                 static_cast<int32_t>(image.offset / file.record_size));
      return false;
    }
    file.disk_length = std::max(file.disk_length, image.offset + image.bytes.size());
    file.straight = true;
    KeepSpareRun(log, image.bytes);
  }
  images.clear();
  return true;
}

}  // namespace

// Moves every pending image held in memory out of memory: one past a file's committed end
// straight to the file (recovery cuts it off again unless a commit follows), after a synced
// lengths frame that tells recovery where to cut; every other one to the log as an uncommitted
// frame. Records appended by a long command are then written once, not twice.
bool Spill(Kit& kit) {
  Log& log = *kit.log;
  if (!EndRoundOfCuts(kit)) return false;
  for (LoggedFile& file : log.files)
    if (file.changed) GoFrameless(log, file);
  Batch batch;
  StartRound(log, batch);
  std::vector<StraightImage> images = TakeStraightImages(log);
  for (LoggedFile& file : log.files)
    if (file.changed) AddChanges(log, batch, file);
  if (!SendStraight(kit, batch, images)) return false;
  log.memory = 0;
  return true;
}

bool SpillStraight(Kit& kit) {
  Log& log = *kit.log;
  uint64_t past_ends = 0;
  for (const LoggedFile& file : log.files) {
    if (!file.changed || file.cut != kNoCut || file.committed_length == kNoCut) continue;
    for (const auto& [offset, extent] : file.pending)
      if (extent.log_offset < 0 && offset >= file.committed_length) past_ends += extent.length;
  }
  if (past_ends < kStraightCommitBytes) return true;
  if (!EndRoundOfCuts(kit)) return false;
  Batch batch;
  StartRound(log, batch);
  std::vector<StraightImage> images = TakeStraightImages(log);
  if (images.empty()) return true;
  // The lengths frame lists the files named in the round: each file taking bytes straight is.
  for (const StraightImage& image : images) AddName(log, batch, *image.file);
  return SendStraight(kit, batch, images);
}

}  // namespace keyed

// The write-ahead log: pending changes, the commit, checkpoints and recovery (keyed/log.h).
#include "keyed/log.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "files/file_names.h"
#include "keyed/kit_internal.h"

namespace keyed {
namespace {

constexpr char kMagic[8] = {'K', 'E', 'Y', 'E', 'D', 'L', 'O', 'G'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 32;
enum FrameKind : uint32_t { kName = 1, kImage = 2, kCut = 3, kCommit = 4, kLengths = 5 };
constexpr size_t kCommitEntrySize = 12;
// Pending bytes held in memory before they go to the log as uncommitted frames (a rebuild or a
// load); a log longer than this after a commit is checkpointed.
constexpr size_t kSpillBytes = size_t{4} << 20;
// A commit that grows the log waits, in its sync, for the file system's journal as well; one
// that rewrites the log in place does not. The sooner the first round ends, the sooner commits
// rewrite the log in place: a checkpoint (four or five syncs) is cheaper than the growing
// commits it saves.
constexpr uint64_t kCheckpointBytes = uint64_t{8} << 20;
// Payloads are checksummed, and copied from the log, in pieces of this size.
constexpr size_t kChunk = size_t{1} << 20;
constexpr uint64_t kNoCut = UINT64_MAX;
// Writes that follow one another in memory are joined into one extent up to this length.
constexpr size_t kMaxExtent = size_t{1} << 20;
// The log file is grown ahead of its commits in steps of this size, zeros written and synced
// apart from any commit: a commit then overwrites blocks the file already has, and its sync
// need not make the file system journal a new length (a commit that grows the file costs
// nearly twice one that does not). A step costs about as much as eight commits.
constexpr uint64_t kGrowthStep = uint64_t{1} << 20;

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(GetInt32(p));
}
void PutU32(uint8_t* p, uint32_t v) {
  PutInt32(p, static_cast<int32_t>(v));
}
uint64_t GetU64(const uint8_t* p) {
  return uint64_t{GetU32(p)} | uint64_t{GetU32(p + 4)} << 32;
}
void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A checksum that any change of a byte, and any tear, changes: eight bytes at a time, mixed.
uint32_t Checksum(uint32_t seed, const uint8_t* p, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ seed ^ (uint64_t{n} << 32);
  auto mix = [&h](uint64_t w) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  };
  for (; n >= 8; p += 8, n -= 8) {
    mix(GetU64(p));
  }
  uint64_t tail = 0;
  for (size_t i = 0; i < n; ++i) tail |= uint64_t{p[i]} << (8 * i);
  mix(tail ^ (uint64_t{n} << 60));
  h *= 0x94D049BB133111EBull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t PayloadChecksum(uint32_t seed, const uint8_t* p, size_t n) {
  for (size_t at = 0; at < n; at += kChunk) seed = Checksum(seed, p + at, std::min(kChunk, n - at));
  return seed;
}

// Bytes of one pending write: in memory, or (log_offset >= 0) already in the log.
struct Extent {
  uint64_t length = 0;
  int64_t log_offset = -1;
  std::vector<uint8_t> bytes;
};

}  // namespace

struct LoggedFile {
  std::string name;      // as opened, for the log and the reports
  std::string resolved;  // the name as the folder has it, which tells files apart
  int handle = -1;
  int record_size = 1;
  bool known = false;                  // lengths learned from the seam
  uint64_t length = 0;                 // with the pending changes
  uint64_t disk_length = 0;            // what the file holds now
  uint64_t cut = kNoCut;               // the lowest pending cut since the last commit
  uint64_t cut_unlogged = kNoCut;      // ... since the last frames went to the log
  std::map<uint64_t, Extent> pending;  // by offset, never overlapping
  bool changed = false;                // something is pending
  bool named = false;                  // its name frame is in this round of the log
  bool unsynced = false;               // written since its last sync
  // The length the last commit left (kNoCut: not known, nothing goes past it straight), and
  // whether bytes past it went straight to the file in the command running (unsynced).
  uint64_t committed_length = kNoCut;
  bool straight = false;
  // A cut of it is in this round of the log: a recovery replays it, so nothing may go straight
  // to the file past the committed end (the replayed cut would wipe what the log does not hold).
  bool cut_in_round = false;
  bool length_logged = false;  // a synced lengths frame of the command running names it
  // Created by the command running (it did not exist): until the first commit its writes also
  // reach it at once, so that a command that never commits leaves a file that opens (its
  // header there), not an empty one. No committed byte is there to lose.
  bool fresh = false;
};

struct Log {
  std::string name;
  std::string folder;
  int handle = -1;
  // The same file opened for writes around the system's cache (-1: the file system does not
  // allow it, commits go through the cache): a commit's sync then costs no more than the
  // device's flush. Reads and every other write go through `handle`.
  int direct = -1;
  std::vector<uint8_t> last_block;     // the round's bytes since its last whole block
  std::vector<uint8_t> direct_buffer;  // a commit's blocks, aligned inside it
  uint32_t salt = 0;
  uint32_t sequence = 0;
  uint32_t chain = 0;
  uint64_t size = 0;      // bytes of this round
  uint64_t physical = 0;  // bytes the log file holds, earlier rounds' included
  size_t spill_bytes = kSpillBytes;
  uint64_t checkpoint_bytes = kCheckpointBytes;
  uint64_t growth_bytes = kGrowthStep;
  size_t memory = 0;  // pending bytes held in memory
  bool folder_unsynced = false;
  bool command_in_log = false;    // frames of the command running are in the log
  std::vector<LoggedFile> files;  // numbered by position
  std::vector<int> by_handle;     // descriptor -> file number, -1
};

void LogDeleter::operator()(Log* log) const {
  delete log;
}

namespace {

LoggedFile* FileOf(const Kit& kit, int handle) {
  if (!kit.log || handle < 0 || static_cast<size_t>(handle) >= kit.log->by_handle.size())
    return nullptr;
  const int number = kit.log->by_handle[static_cast<size_t>(handle)];
  return number < 0 ? nullptr : &kit.log->files[static_cast<size_t>(number)];
}

int FileNumber(const Log& log, const LoggedFile& file) {
  return static_cast<int>(&file - log.files.data());
}

std::string FolderOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? "." : std::string(name.substr(0, slash + 1));
}

// Syncs the folder `folder`, so that a file created in it keeps its name. The seam's error.
int SyncFolder(FileSeam& seam, const std::string& folder) {
  int handle = -1;
  int error = SeamOpen(seam, folder, /*read_only=*/true, &handle);
  if (error != 0) return error;
  error = SeamSync(seam, handle);
  const int close_error = SeamClose(seam, handle);
  return error != 0 ? error : close_error;
}

// --- Pending changes ---------------------------------------------------------------------------

// Gives up the pending bytes in [from, to), keeping the parts of extents outside it.
void Trim(Log& log, LoggedFile& file, uint64_t from, uint64_t to) {
  auto it = file.pending.upper_bound(from);
  if (it != file.pending.begin()) --it;
  while (it != file.pending.end() && it->first < to) {
    const uint64_t start = it->first;
    const uint64_t end = start + it->second.length;
    if (end <= from) {
      ++it;
      continue;
    }
    Extent old = std::move(it->second);
    it = file.pending.erase(it);
    const bool in_memory = old.log_offset < 0;
    if (in_memory) log.memory -= old.bytes.size();
    auto keep = [&](uint64_t a, uint64_t b) {
      Extent part;
      part.length = b - a;
      if (in_memory) {
        part.bytes.assign(old.bytes.begin() + static_cast<ptrdiff_t>(a - start),
                          old.bytes.begin() + static_cast<ptrdiff_t>(b - start));
        log.memory += part.bytes.size();
      } else {
        part.log_offset = old.log_offset + static_cast<int64_t>(a - start);
      }
      file.pending.emplace(a, std::move(part));
    };
    if (start < from) keep(start, from);
    if (end > to) {
      keep(to, end);
      break;
    }
  }
}

void PendingWrite(Log& log, LoggedFile& file, uint64_t offset, const uint8_t* bytes, size_t size) {
  file.changed = true;
  file.length = std::max(file.length, offset + size);
  const uint64_t end = offset + size;
  auto after = file.pending.upper_bound(offset);
  if (after != file.pending.begin()) {
    auto before = std::prev(after);
    Extent& extent = before->second;
    const uint64_t extent_end = before->first + extent.length;
    if (extent.log_offset < 0 && extent_end >= end) {  // a header, page or record written again
      std::memcpy(extent.bytes.data() + (offset - before->first), bytes, size);
      return;
    }
    // The next record or page of a run: the run's extent grows, so that it is one frame, one
    // transfer, one entry to search.
    if (extent.log_offset < 0 && extent_end == offset && extent.length + size <= kMaxExtent &&
        (after == file.pending.end() || after->first >= end)) {
      extent.bytes.insert(extent.bytes.end(), bytes, bytes + size);
      extent.length += size;
      log.memory += size;
      return;
    }
  }
  Trim(log, file, offset, end);
  Extent extent;
  extent.length = size;
  extent.bytes.assign(bytes, bytes + size);
  file.pending.emplace(offset, std::move(extent));
  log.memory += size;
}

void PendingCut(Log& log, LoggedFile& file, uint64_t length) {
  Trim(log, file, length, kNoCut);
  file.length = length;
  file.cut = std::min(file.cut, length);
  file.cut_unlogged = std::min(file.cut_unlogged, length);
  file.changed = true;
}

// --- Frames ---------------------------------------------------------------------------------

// Frames on their way to the log, and where each image's payload will lie in it.
struct Batch {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<Extent*, uint64_t>> placed;
};

void StartRound(Log& log, Batch& batch) {
  if (log.size != 0) return;
  // A salt no earlier round of this log used: the clock's nanoseconds and the process.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count() ^
                   std::chrono::system_clock::now().time_since_epoch().count();
  log.salt = static_cast<uint32_t>(now ^ (now >> 32) ^ (static_cast<uint64_t>(::getpid()) << 16)) ^
             (log.salt + 0x9E3779B9u);
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kMagic, 8);
  PutU32(header + 8, kVersion);
  PutU32(header + 12, log.salt);
  PutU32(header + 16, Checksum(0, header, 16));
  log.chain = GetU32(header + 16);
  log.sequence = 0;
  batch.bytes.insert(batch.bytes.end(), header, header + kHeaderSize);
  for (LoggedFile& file : log.files) file.named = file.cut_in_round = false;
}

void AddFrame(Log& log, Batch& batch, uint32_t kind, uint32_t number, uint64_t offset,
              const uint8_t* payload, size_t length) {
  uint8_t header[kFrameHeaderSize] = {};
  PutU32(header + 0, kind);
  PutU32(header + 4, number);
  PutU64(header + 8, offset);
  PutU32(header + 16, static_cast<uint32_t>(length));
  PutU32(header + 20, log.salt);
  PutU32(header + 24, log.sequence++);
  log.chain = PayloadChecksum(Checksum(log.chain, header, 28), payload, length);
  PutU32(header + 28, log.chain);
  batch.bytes.insert(batch.bytes.end(), header, header + kFrameHeaderSize);
  batch.bytes.insert(batch.bytes.end(), payload, payload + length);
}

// The frames of `file`'s changes since frames last went to the log: its name (once a round),
// its cut, its images held in memory.
void AddChanges(Log& log, Batch& batch, LoggedFile& file) {
  const uint32_t number = static_cast<uint32_t>(FileNumber(log, file));
  if (!file.named) {
    AddFrame(log, batch, kName, number, 0, reinterpret_cast<const uint8_t*>(file.name.data()),
             file.name.size());
    file.named = true;
  }
  if (file.cut_unlogged != kNoCut) {
    AddFrame(log, batch, kCut, number, file.cut_unlogged, nullptr, 0);
    file.cut_unlogged = kNoCut;
    file.cut_in_round = true;
  }
  for (auto& [offset, extent] : file.pending) {
    if (extent.log_offset >= 0) continue;
    batch.placed.emplace_back(&extent, log.size + batch.bytes.size() + kFrameHeaderSize);
    AddFrame(log, batch, kImage, number, offset, extent.bytes.data(), extent.bytes.size());
  }
}

// Remembers the bytes of the log's last block that is not whole, which a commit written around
// the system's cache writes again in front of its frames.
void KeepLastBlock(Log& log, const uint8_t* bytes, size_t size) {
  const size_t keep = static_cast<size_t>((log.size + size) % kSeamDirectBlock);
  if (size >= keep)
    log.last_block.assign(bytes + size - keep, bytes + size);
  else
    log.last_block.insert(log.last_block.end(), bytes, bytes + size);
}

// Writes the batch at the end of this round of the log. `commit`: a commit's frames, written
// around the system's cache when the log allows it, in whole blocks: the round's last bytes
// again in front of them (the same bytes, so that a write torn at any sector keeps them) and
// zeros after them, which end the log as a torn tail does and which the next commit
// overwrites.
bool WriteBatch(Kit& kit, Batch& batch, bool commit = false) {
  Log& log = *kit.log;
  if (batch.bytes.empty()) return true;  // every image went straight to its file
  const uint8_t* bytes = batch.bytes.data();
  int handle = log.handle;
  uint64_t at = log.size;
  size_t size = batch.bytes.size();
  if (commit && log.direct >= 0) {
    at -= log.last_block.size();
    size =
        (log.last_block.size() + size + kSeamDirectBlock - 1) / kSeamDirectBlock * kSeamDirectBlock;
    if (log.direct_buffer.size() < size + kSeamDirectBlock)
      log.direct_buffer.resize(size + kSeamDirectBlock);
    uint8_t* aligned = log.direct_buffer.data();
    aligned += (kSeamDirectBlock - reinterpret_cast<uintptr_t>(aligned) % kSeamDirectBlock) %
               kSeamDirectBlock;
    if (!log.last_block.empty()) std::memcpy(aligned, log.last_block.data(), log.last_block.size());
    std::memcpy(aligned + log.last_block.size(), batch.bytes.data(), batch.bytes.size());
    std::memset(aligned + log.last_block.size() + batch.bytes.size(), 0,
                size - log.last_block.size() - batch.bytes.size());
    bytes = aligned;
    handle = log.direct;
  }
  size_t done = 0;
  int error = SeamWriteAt(kit.seam, handle, at, bytes, size, &done);
  if (error == EINVAL && handle == log.direct) {
    // The file system opened the log for writes around its cache but refuses them: the
    // commits go through the cache from now on.
    SeamClose(kit.seam, log.direct);
    log.direct = -1;
    handle = log.handle;
    at = log.size;
    bytes = batch.bytes.data();
    size = batch.bytes.size();
    error = SeamWriteAt(kit.seam, handle, at, bytes, size, &done);
  }
  if (error != 0 || done < size) {  // a full disk included
    FatalError(kit, kErrorShortWrite, log.name, 0);
    return false;
  }
  KeepLastBlock(log, batch.bytes.data(), batch.bytes.size());
  log.size += batch.bytes.size();
  log.physical = std::max(log.physical, at + size);
  return true;
}

bool Checkpoint(Kit& kit, bool to_nothing = false);

// Makes the log file at least `end` bytes long, every byte past its old end a zero written and
// synced, in whole growth steps, so that the commit that follows writes inside the file.
bool Grow(Kit& kit, uint64_t end) {
  Log& log = *kit.log;
  if (end <= log.physical) return true;
  const uint64_t step = log.growth_bytes;
  const uint64_t target = (std::max(end, log.physical + step) + step - 1) / step * step;
  const std::vector<uint8_t> zeros(static_cast<size_t>(std::min(target - log.physical, kChunk)));
  for (uint64_t at = log.physical; at < target; at += zeros.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), target - at));
    size_t done = 0;
    const int error = SeamWriteAt(kit.seam, log.handle, at, zeros.data(), n, &done);
    if (error != 0 || done < n) {  // a full disk included
      FatalError(kit, kErrorShortWrite, log.name, 0);
      return false;
    }
  }
  if (const int error = SeamSyncData(kit.seam, log.handle); error != 0) {
    FatalError(kit, error, log.name, 0);
    return false;
  }
  log.physical = target;
  return true;
}

// The frame of commit and lengths frames: each file of this round and `length(file)`.
template <typename Length>
void AddLengths(Log& log, Batch& batch, uint32_t kind, Length length) {
  std::vector<uint8_t> lengths;
  uint32_t listed = 0;
  for (LoggedFile& file : log.files) {
    if (!file.named) continue;
    uint8_t entry[kCommitEntrySize];
    PutU32(entry, static_cast<uint32_t>(FileNumber(log, file)));
    PutU64(entry + 4, length(file));
    lengths.insert(lengths.end(), entry, entry + kCommitEntrySize);
    ++listed;
  }
  AddFrame(log, batch, kind, listed, 0, lengths.data(), lengths.size());
}

// Whether a frame of the command running holds bytes of [from, to): bytes written there go to
// the log again, so that its newer frame, not an older one, is what a recovery leaves.
bool InLog(const LoggedFile& file, uint64_t from, uint64_t to) {
  auto it = file.pending.upper_bound(from);
  if (it != file.pending.begin()) --it;
  for (; it != file.pending.end() && it->first < to; ++it)
    if (it->second.log_offset >= 0 && it->first + it->second.length > from) return true;
  return false;
}

// Whether bytes at `offset` (a pending image held in memory, in the second form) may go
// straight to their file: they lie past what the last commit left and the file has no pending
// cut in this round (a read then finds them in the file).
bool MayGoStraight(const LoggedFile& file, uint64_t offset) {
  return file.cut == kNoCut && !file.cut_in_round && file.committed_length != kNoCut &&
         offset >= file.committed_length;
}
bool MayGoStraight(const LoggedFile& file, uint64_t offset, const Extent& extent) {
  return extent.log_offset < 0 && MayGoStraight(file, offset);
}

// Moves every pending image held in memory out of memory: one past a file's committed end
// straight to the file (recovery cuts it off again unless a commit follows), after a synced
// lengths frame that tells recovery where to cut; every other one to the log as an uncommitted
// frame. Records appended by a long command are then written once, not twice.
bool Spill(Kit& kit) {
  Log& log = *kit.log;
  // A cut in this round (a file created or rebuilt since the last checkpoint) keeps the files
  // from taking bytes straight; before the command's first frames a checkpoint ends the round.
  if (!log.command_in_log &&
      std::any_of(log.files.begin(), log.files.end(), [](const LoggedFile& f) {
        return f.changed && f.cut_in_round && f.cut == kNoCut;
      })) {
    if (!Checkpoint(kit)) return false;
  }
  Batch batch;
  StartRound(log, batch);
  struct StraightImage {
    LoggedFile* file;
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  std::vector<StraightImage> straight_images;
  bool straight = false;
  for (LoggedFile& file : log.files) {
    if (!file.changed) continue;
    for (const auto& [offset, extent] : file.pending)
      straight |= MayGoStraight(file, offset, extent);
  }
  for (LoggedFile& file : log.files) {
    if (!file.changed) continue;
    // The straight images leave the map before the log's frames are made.
    for (auto it = file.pending.begin(); straight && it != file.pending.end();) {
      if (!MayGoStraight(file, it->first, it->second)) {
        ++it;
        continue;
      }
      straight_images.push_back({&file, it->first, std::move(it->second.bytes)});
      log.memory -= straight_images.back().bytes.size();
      it = file.pending.erase(it);
    }
    AddChanges(log, batch, file);
  }
  const bool log_lengths =
      std::any_of(straight_images.begin(), straight_images.end(),
                  [](const StraightImage& image) { return !image.file->length_logged; });
  if (log_lengths)
    AddLengths(log, batch, kLengths, [](const LoggedFile& f) { return f.committed_length; });
  if (!WriteBatch(kit, batch)) return false;
  log.command_in_log = true;
  for (auto& [extent, at] : batch.placed) {
    extent->log_offset = static_cast<int64_t>(at);
    std::vector<uint8_t>().swap(extent->bytes);
  }
  log.memory = 0;
  if (log_lengths) {
    if (const int error = SeamSyncData(kit.seam, log.handle); error != 0) {
      FatalError(kit, error, log.name, 0);
      return false;
    }
    for (LoggedFile& file : log.files) file.length_logged |= file.named;
  }
  for (StraightImage& image : straight_images) {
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
  }
  straight_images.clear();
  return true;
}

// Copies `size` bytes at `from` in the log to `to` in the file of `handle`, piece by piece.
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
  file.straight = false;
  file.committed_length = file.length;
  return true;
}

// Syncs the files written since their last sync (and the folder when a file was created),
// then empties the log and syncs it; `to_nothing`: cut to no bytes at all (after a recovery and
// at a clean close), else used again from its start.
bool Checkpoint(Kit& kit, bool to_nothing) {
  Log& log = *kit.log;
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
  // first frame of the next round is written, makes every frame of this round unreadable.
  const uint8_t zeros[kHeaderSize] = {};
  size_t done = 0;
  int error = SeamWriteAt(kit.seam, log.handle, 0, zeros, kHeaderSize, &done);
  if (error != 0 || done < kHeaderSize) error = kErrorShortWrite;
  if (error == 0) error = SeamSyncData(kit.seam, log.handle);
  if (error != 0) {
    FatalError(kit, error, log.name, 0);
    return false;
  }
  log.size = 0;
  log.last_block.clear();
  return true;
}

// --- Reading a log --------------------------------------------------------------------------

struct Frame {
  uint32_t kind = 0;
  uint32_t number = 0;
  uint64_t offset = 0;
  uint64_t payload = 0;  // where the payload lies in the log
  uint32_t length = 0;
};

struct Scan {
  int error = 0;              // the seam's error reading the log
  std::vector<Frame> frames;  // the frames up to the end of the last commit
  std::vector<Frame> tail;    // the names and lengths frames after it
  int commits = 0;
};

Scan ScanLog(FileSeam& seam, int handle) {
  Scan scan;
  uint64_t size = 0;
  if ((scan.error = SeamSize(seam, handle, &size)) != 0 || size < kHeaderSize) return scan;
  auto read = [&](uint64_t at, uint8_t* to, size_t n) {
    size_t done = 0;
    // A read that fails is 100 whatever the system's reason; one that falls short is a torn end.
    if (SeamReadAt(seam, handle, at, to, n, &done) != 0) scan.error = kErrorShortRead;
    return scan.error == 0 && done == n;
  };
  uint8_t header[kHeaderSize];
  if (!read(0, header, kHeaderSize)) return scan;
  if (std::memcmp(header, kMagic, 8) != 0 || GetU32(header + 8) != kVersion ||
      GetU32(header + 16) != Checksum(0, header, 16))
    return scan;
  const uint32_t salt = GetU32(header + 12);
  uint32_t chain = GetU32(header + 16);
  std::vector<Frame> frames;
  std::vector<uint8_t> piece;
  for (uint64_t at = kHeaderSize; at + kFrameHeaderSize <= size;) {
    uint8_t fh[kFrameHeaderSize];
    if (!read(at, fh, kFrameHeaderSize)) return scan;
    Frame frame{GetU32(fh), GetU32(fh + 4), GetU64(fh + 8), at + kFrameHeaderSize, GetU32(fh + 16)};
    if (GetU32(fh + 20) != salt || GetU32(fh + 24) != frames.size()) break;
    if (frame.kind < kName || frame.kind > kLengths || frame.length > size - frame.payload) break;
    uint32_t sum = Checksum(chain, fh, 28);
    for (uint64_t done = 0; done < frame.length; done += kChunk) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, frame.length - done));
      piece.resize(n);
      if (!read(frame.payload + done, piece.data(), n)) return scan;
      sum = Checksum(sum, piece.data(), n);
    }
    if (sum != GetU32(fh + 28)) break;
    chain = sum;
    frames.push_back(frame);
    at = frame.payload + frame.length;
    if (frame.kind == kCommit) {
      ++scan.commits;
      scan.frames = frames;
      scan.tail.clear();
    } else if (frame.kind == kName || frame.kind == kLengths) {
      scan.tail.push_back(frame);
    }
  }
  return scan;
}

// A file named in the log, opened for its recovery.
struct RecoveredFile {
  std::string name;
  int handle = -1;
};

// Applies the committed frames of the kit's log to the files (steps 3 and 4 of the recovery).
bool Replay(Kit& kit, const Scan& scan) {
  Log& log = *kit.log;
  std::map<uint32_t, RecoveredFile> files;
  std::map<uint32_t, uint64_t> lengths;  // of the last commit
  bool ok = true;
  auto fail = [&](int error, const std::string& name) {
    FatalError(kit, error, name, 0);
    ok = false;
  };
  auto payload = [&](const Frame& frame, std::vector<uint8_t>& to) {
    to.resize(frame.length);
    size_t done = 0;
    const int error = SeamReadAt(kit.seam, log.handle, frame.payload, to.data(), to.size(), &done);
    if (error != 0 || done < to.size()) fail(kErrorShortRead, log.name);
    return ok;
  };
  auto open = [&](uint32_t number) -> int {
    RecoveredFile& file = files[number];
    if (file.handle >= 0) return file.handle;
    int error = SeamOpen(kit.seam, file.name, /*read_only=*/false, &file.handle);
    if (error == ENOENT) {
      error = SeamCreate(kit.seam, file.name, &file.handle);
      log.folder_unsynced = true;
    }
    if (error != 0) {
      file.handle = -1;
      fail(error, file.name);
    }
    return file.handle;
  };
  std::vector<uint8_t> bytes;
  for (const Frame& frame : scan.frames) {
    if (!ok) break;
    if (frame.kind == kName) {
      if (payload(frame, bytes)) files[frame.number].name.assign(bytes.begin(), bytes.end());
    } else if (frame.kind == kImage) {
      const int handle = open(frame.number);
      if (handle < 0) break;
      bool in_log = false;
      const int error =
          CopyFromLog(kit, log.handle, frame.payload, handle, frame.offset, frame.length, &in_log);
      if (error != 0) fail(error, in_log ? log.name : files[frame.number].name);
    } else if (frame.kind == kCut) {
      const int handle = open(frame.number);
      if (handle < 0) break;
      if (const int error = SeamTruncate(kit.seam, handle, frame.offset); error != 0)
        fail(error, files[frame.number].name);
    } else if (frame.kind == kCommit && payload(frame, bytes)) {
      lengths.clear();
      for (size_t at = 0; at + kCommitEntrySize <= bytes.size(); at += kCommitEntrySize)
        lengths[GetU32(bytes.data() + at)] = GetU64(bytes.data() + at + 4);
    }
  }
  // A command after the last commit may have put bytes past the committed ends straight into
  // the files; its lengths frame says where those ends are.
  for (const Frame& frame : scan.tail) {
    if (!ok || !payload(frame, bytes)) break;
    if (frame.kind == kName) {
      files[frame.number].name.assign(bytes.begin(), bytes.end());
      continue;
    }
    for (size_t at = 0; at + kCommitEntrySize <= bytes.size(); at += kCommitEntrySize) {
      const uint64_t length = GetU64(bytes.data() + at + 4);
      if (length != kNoCut) lengths[GetU32(bytes.data() + at)] = length;
    }
  }
  for (const auto& [number, length] : lengths) {
    if (!ok) break;
    const int handle = open(number);
    if (handle < 0) break;
    uint64_t size = 0;
    int error = SeamSize(kit.seam, handle, &size);
    if (error == 0 && size != length) error = SeamTruncate(kit.seam, handle, length);
    if (error != 0) fail(error, files[number].name);
  }
  for (auto& [number, file] : files) {
    if (file.handle < 0) continue;
    if (ok) {
      if (const int error = SeamSync(kit.seam, file.handle); error != 0) fail(error, file.name);
    }
    SeamClose(kit.seam, file.handle);
  }
  return ok;
}

}  // namespace

// --- The kit's side ----------------------------------------------------------------------------

bool LogKeeps(const Kit& kit, int handle) {
  return FileOf(kit, handle) != nullptr;
}

int FileReadAt(Kit& kit, int handle, uint64_t offset, void* buffer, size_t size, size_t* done) {
  LoggedFile* file = FileOf(kit, handle);
  if (file == nullptr || !file->known || !file->changed)
    return SeamReadAt(kit.seam, handle, offset, buffer, size, done);
  *done = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  const uint64_t want =
      offset >= file->length ? 0 : std::min<uint64_t>(size, file->length - offset);
  const uint64_t end = offset + want;
  auto it = file->pending.upper_bound(offset);
  if (it != file->pending.begin()) --it;
  // A page or record held whole by one extent in memory (one just written or evicted) is
  // copied from it alone.
  if (it != file->pending.end() && it->second.log_offset < 0 && it->first <= offset &&
      it->first + it->second.length >= end) {
    std::memcpy(bytes, it->second.bytes.data() + (offset - it->first), static_cast<size_t>(want));
    *done = static_cast<size_t>(want);
    return 0;
  }
  const uint64_t from_file = std::min({end, file->disk_length, file->cut});
  uint64_t got = 0;
  if (from_file > offset) {
    size_t n = 0;
    const int error =
        SeamReadAt(kit.seam, handle, offset, bytes, static_cast<size_t>(from_file - offset), &n);
    if (error != 0) return error;
    if (n < from_file - offset) {
      *done = n;  // the file is shorter than it was: the caller reports the short read
      return 0;
    }
    got = n;
  }
  std::memset(bytes + got, 0, static_cast<size_t>(want - got));
  for (; it != file->pending.end() && it->first < end; ++it) {
    const uint64_t a = std::max(offset, it->first);
    const uint64_t b = std::min(end, it->first + it->second.length);
    if (a >= b) continue;
    const Extent& extent = it->second;
    if (extent.log_offset < 0) {
      std::memcpy(bytes + (a - offset), extent.bytes.data() + (a - it->first), b - a);
      continue;
    }
    size_t n = 0;
    const uint64_t at = static_cast<uint64_t>(extent.log_offset) + (a - it->first);
    const int error = SeamReadAt(kit.seam, kit.log->handle, at, bytes + (a - offset), b - a, &n);
    if (error != 0 || n < b - a) {
      FatalError(kit, kErrorShortRead, kit.log->name, 0);
      return EIO;
    }
  }
  *done = static_cast<size_t>(want);
  return 0;
}

int FileWriteAt(Kit& kit, int handle, uint64_t offset, const void* buffer, size_t size,
                size_t* done) {
  LoggedFile* file = FileOf(kit, handle);
  if (file == nullptr) return SeamWriteAt(kit.seam, handle, offset, buffer, size, done);
  *done = 0;
  if (!file->known) {
    if (const int error = SeamSize(kit.seam, handle, &file->disk_length); error != 0) return error;
    file->length = file->disk_length;
    file->known = true;
  }
  if (file->fresh) {
    const int error = SeamWriteAt(kit.seam, handle, offset, buffer, size, done);
    if (error != 0 || *done < size) return error;
    file->disk_length = std::max(file->disk_length, offset + size);
  } else if (file->length_logged && MayGoStraight(*file, offset) &&
             offset + size <= file->disk_length && !InLog(*file, offset, offset + size)) {
    // A long command whose lengths frame is synced: bytes past the committed end that the
    // file already holds are rewritten at once, as a spill would send them (invariant 5),
    // not held twice. Bytes that make the file longer wait, so that a spill sends a run of
    // them in one write.
    Trim(*kit.log, *file, offset, offset + size);
    const int error = SeamWriteAt(kit.seam, handle, offset, buffer, size, done);
    if (error != 0 || *done < size) return error;
    file->disk_length = std::max(file->disk_length, offset + size);
    file->length = std::max(file->length, offset + size);
    file->changed = file->straight = true;
    return 0;
  }
  PendingWrite(*kit.log, *file, offset, static_cast<const uint8_t*>(buffer), size);
  if (kit.log->memory > kit.log->spill_bytes && !Spill(kit)) return EIO;
  *done = size;
  return 0;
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

// --- The interface ----------------------------------------------------------------------------

int LogOpen(Kit& kit, std::string_view name) {
  if (Halted(kit)) return 0;
  LogAbandon(kit);
  const std::string used(name.substr(0, kMaxNameLength));
  int handle = -1;
  bool created = false;
  // The log is written with system calls, not through a mapping: on ext4 a sync of pages
  // dirtied through a mapping costs nearly twice that of the same pages written.
  const bool map_files = kit.seam.map_files;
  kit.seam.map_files = false;
  int error = SeamOpen(kit.seam, used, /*read_only=*/false, &handle);
  if (error == ENOENT) {
    error = SeamCreate(kit.seam, used, &handle);
    created = true;
  }
  kit.seam.map_files = map_files;
  if (error != 0) {
    FatalError(kit, error, used, 0);
    return 0;
  }
  kit.log.reset(new Log());
  Log& log = *kit.log;
  log.name = used;
  log.folder = FolderOf(used);
  log.handle = handle;
  int commits = 0;
  if (created) {
    if (const int sync_error = SyncFolder(kit.seam, log.folder); sync_error != 0) {
      FatalError(kit, sync_error, used, 0);
      return 0;
    }
  } else {
    const Scan scan = ScanLog(kit.seam, handle);
    if (scan.error != 0) {
      FatalError(kit, scan.error, used, 0);
      return 0;
    }
    if ((!scan.frames.empty() || !scan.tail.empty()) && !Replay(kit, scan)) return 0;
    uint64_t size = 0;
    if ((error = SeamSize(kit.seam, handle, &size)) == 0) log.physical = size;
    if (error != 0 || !Checkpoint(kit, /*to_nothing=*/true)) {
      if (error != 0) FatalError(kit, error, used, 0);
      return 0;
    }
    commits = scan.commits;
  }
  // Where the file system does not allow writes around its cache, or the open fails, the
  // commits go through the cache.
  if (SeamOpenDirect(kit.seam, used, &log.direct) != 0) log.direct = -1;
  return commits;
}

void LogCommit(Kit& kit) {
  if (!kit.log || Halted(kit)) return;
  Log& log = *kit.log;
  if (std::none_of(log.files.begin(), log.files.end(),
                   [](const LoggedFile& f) { return f.changed; }))
    return;
  Batch batch;
  StartRound(log, batch);
  for (LoggedFile& file : log.files)
    if (file.changed) AddChanges(log, batch, file);
  AddLengths(log, batch, kCommit, [](const LoggedFile& f) { return f.length; });
  // What went straight to the files is on the disk before the commit that counts it.
  for (LoggedFile& file : log.files) {
    if (!file.straight) continue;
    if (const int error = SeamSync(kit.seam, file.handle); error != 0) {
      FatalError(kit, error, file.name, 0);
      return;
    }
  }
  const uint64_t before = log.size;
  const uint64_t end = (log.size + batch.bytes.size() + kSeamDirectBlock - 1) / kSeamDirectBlock *
                       kSeamDirectBlock;  // the blocks a commit written around the cache fills
  if (!Grow(kit, end) || !WriteBatch(kit, batch, /*commit=*/true)) return;
  if (const int error = SeamSyncData(kit.seam, log.handle); error != 0) {
    // The command did not commit: its frames are cut off again, as far as the system lets us,
    // so that the next start does not apply what the user was told failed.
    SeamTruncate(kit.seam, log.handle, before);
    FatalError(kit, error, log.name, 0);
    return;
  }
  for (LoggedFile& file : log.files)
    if (file.changed && !Apply(kit, file)) return;
  log.memory = 0;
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
  for (IndexFile* index : indexes)
    if (!StageIndex(kit, *index)) return;
  LogCommit(kit);
  data.changed = false;
  for (IndexFile* index : indexes) index->pages.changed = false;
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

int LogCommittedCommands(FileSeam& seam, std::string_view name) {
  int handle = -1;
  if (SeamOpen(seam, name, /*read_only=*/true, &handle) != 0) return -1;
  const Scan scan = ScanLog(seam, handle);
  SeamClose(seam, handle);
  return scan.error != 0 ? -1 : scan.commits;
}

}  // namespace keyed

// The log's writer: frames gathered in a batch and appended to the round (keyed/log_writer.h).
#include "keyed/log_writer.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "keyed/kit_internal.h"

namespace keyed {
namespace {

void AddFrame(Log& log, Batch& batch, uint32_t kind, uint32_t number, uint64_t offset,
              const uint8_t* payload, size_t length) {
  uint8_t header[kFrameHeaderSize];
  const FrameHeader frame{kind,     number,        offset, static_cast<uint32_t>(length),
                          log.salt, log.sequence++};
  log.chain = EncodeFrameHeader(frame, log.chain, payload, header);
  batch.bytes.insert(batch.bytes.end(), header, header + kFrameHeaderSize);
  batch.bytes.insert(batch.bytes.end(), payload, payload + length);
}

// Remembers the bytes of the log's last block that is not whole, which a commit written around
// the system's cache writes again in front of its frames (invariant 15).
void KeepLastBlock(Log& log, const uint8_t* bytes, size_t size) {
  const size_t keep = static_cast<size_t>((log.size + size) % kSeamDirectBlock);
  if (size >= keep)
    log.last_block.assign(bytes + size - keep, bytes + size);
  else
    log.last_block.insert(log.last_block.end(), bytes, bytes + size);
}

}  // namespace

void StartRound(Log& log, Batch& batch) {
  if (log.size != 0) return;
  // A salt no earlier round of this log used: the clock's nanoseconds and the process.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count() ^
                   std::chrono::system_clock::now().time_since_epoch().count();
  log.salt = static_cast<uint32_t>(now ^ (now >> 32) ^ (static_cast<uint64_t>(::getpid()) << 16)) ^
             (log.salt + 0x9E3779B9u);
  uint8_t header[kLogHeaderSize];
  log.chain = EncodeLogHeader(log.salt, header);
  log.sequence = 0;
  batch.bytes.insert(batch.bytes.end(), header, header + kLogHeaderSize);
  for (LoggedFile& file : log.files) file.named = file.cut_in_round = false;
}

void AddName(Log& log, Batch& batch, LoggedFile& file) {
  if (file.named) return;
  // The name within the log's folder, where the files of a log are: a recovery opens no
  // other path.
  const size_t slash = file.name.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(file.name)
                                    : std::string_view(file.name).substr(slash + 1);
  AddFrame(log, batch, kName, static_cast<uint32_t>(FileNumber(log, file)), 0,
           reinterpret_cast<const uint8_t*>(name.data()), name.size());
  file.named = true;
}

void AddChanges(Log& log, Batch& batch, LoggedFile& file) {
  const uint32_t number = static_cast<uint32_t>(FileNumber(log, file));
  AddName(log, batch, file);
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

void AddLengths(Log& log, Batch& batch, uint32_t kind, uint64_t LoggedFile::*length) {
  std::vector<uint8_t>& lengths = log.lengths;
  lengths.clear();
  uint32_t listed = 0;
  for (LoggedFile& file : log.files) {
    if (!file.named) continue;
    uint8_t entry[kLengthEntrySize];
    EncodeLengthEntry({static_cast<uint32_t>(FileNumber(log, file)), file.*length}, entry);
    lengths.insert(lengths.end(), entry, entry + kLengthEntrySize);
    ++listed;
  }
  AddFrame(log, batch, kind, listed, 0, lengths.data(), lengths.size());
}

// A commit's frames are written around the system's cache when the log allows it, in whole
// blocks: the round's last bytes again in front of them (the same bytes, so that a write torn
// at any sector keeps them) and zeros after them, which end the log as a torn tail does and
// which the next commit overwrites.
bool WriteBatch(Kit& kit, Batch& batch, bool commit) {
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

bool Grow(Kit& kit, uint64_t end) {
  Log& log = *kit.log;
  if (end <= log.physical) return true;
  const uint64_t step = log.growth_bytes;
  const uint64_t target = (std::max(end, log.physical + step) + step - 1) / step * step;
  // Zero from the start, never written; aligned for writes around the system's cache.
  alignas(kSeamDirectBlock) static const uint8_t kZeros[kChunk] = {};
  for (uint64_t at = log.physical; at < target; at += kChunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, target - at));
    size_t done = 0;
    // Around the system's cache where the commits are and whole blocks allow it: the zeros
    // then fill and write back no pages, and a step with its sync costs half as much.
    int error = EINVAL;
    if (log.direct >= 0 && at % kSeamDirectBlock == 0 && n % kSeamDirectBlock == 0)
      error = SeamWriteAroundCache(kit.seam, log.handle, at, kZeros, n, &done);
    if (error == EINVAL) error = SeamWriteAt(kit.seam, log.handle, at, kZeros, n, &done);
    if (error != 0 || done < n) {  // a full disk included
      FatalError(kit, kErrorShortWrite, log.name, 0);
      return false;
    }
  }
  // Synced on their own, before a commit is written over them (invariant 14).
  if (const int error = SeamSyncData(kit.seam, log.handle); error != 0) {
    FatalError(kit, error, log.name, 0);
    return false;
  }
  log.physical = target;
  return true;
}

}  // namespace keyed

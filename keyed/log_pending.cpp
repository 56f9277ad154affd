// The pending overlay: writes of a logged file kept until the commit, and reads that see them
// (keyed/log_pending.h).
#include "keyed/log_pending.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "keyed/kit_internal.h"
#include "keyed/log_spill.h"

namespace keyed {
namespace {

// Writes that follow one another in memory are joined into one extent up to this length.
constexpr size_t kMaxExtent = size_t{1} << 20;
// A run that grows gets room for this much at least.
constexpr size_t kRunRoom = size_t{64} << 10;

// Where `a` and `b` first differ at or after `at`, or `size`: eight bytes at a time.
size_t SameUpTo(const uint8_t* a, const uint8_t* b, size_t at, size_t size) {
  for (uint64_t x = 0, y = 0; at + 8 <= size; at += 8) {
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) break;
  }
  while (at < size && a[at] == b[at]) ++at;
  return at;
}

// The bits in which the eight bytes at `at` of `a` and `b` differ.
uint64_t Differences(const uint8_t* a, const uint8_t* b, size_t at) {
  uint64_t x = 0, y = 0;
  std::memcpy(&x, a + at, 8);
  std::memcpy(&y, b + at, 8);
  return x ^ y;
}

// From `first`, where `a` and `b` differ, the end of the changed run that a commit frames: where
// the first stretch of equal bytes begins that is longer than a frame's header or reaches
// `size` (*rest: where that stretch ends). Eight bytes at a time: a stretch longer than 32
// bytes holds three whole words of any grid of eight, so the words that differ are skipped
// until three equal ones come, and only the stretch around them is measured.
size_t ChangedRunEnd(const uint8_t* a, const uint8_t* b, size_t first, size_t size, size_t* rest) {
  static_assert(kFrameHeaderSize == 32, "three whole words lie in every longer stretch");
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a word's last bytes are its high ones");
  size_t grid = first;  // a byte that differs
  for (size_t at = grid + 8, equal_words = 0; at + 8 <= size; at += 8) {
    if (Differences(a, b, at) != 0) {
      equal_words = 0;
      continue;
    }
    if (++equal_words < 3) continue;
    // The stretch holding the three: back into the word in front of them (which differs)
    // over its last equal bytes (its high ones, as words load here), and on to the next byte
    // that differs.
    const size_t words = at - 16;
    const uint64_t before = Differences(a, b, words - 8);
    const size_t start = words - static_cast<size_t>(__builtin_clzll(before) / 8);
    const size_t end = SameUpTo(a, b, at + 8, size);
    if (end == size || end - start > kFrameHeaderSize) {
      *rest = end;
      return start;
    }
    grid = end;  // a short stretch, part of the run: on from the byte that ends it
    at = grid;
    equal_words = 0;
  }
  // No longer stretch in front of the last whole word: the run ends where the bytes that are
  // equal up to the end begin.
  size_t start = size;
  while (start > first && a[start - 1] == b[start - 1]) --start;
  *rest = size;
  return start;
}

}  // namespace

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
    // transfer, one entry to search. Not across the committed end: the run past it may go
    // straight to the file, and no frame may then hold older bytes of it (invariant 9).
    const bool crosses_end =
        before->first < file.committed_length && offset >= file.committed_length;
    if (extent.log_offset < 0 && extent_end == offset && extent.length + size <= kMaxExtent &&
        !crosses_end && (after == file.pending.end() || after->first >= end)) {
      // A long run that grows is given room for a longer one in few steps, not copied and
      // faulted in anew at every doubling. Only long runs, and at most four times their
      // length, so that what the runs hold stays within a few times the bytes counted.
      const size_t held = extent.bytes.size();
      if (extent.bytes.capacity() < held + size && held >= kRunRoom / 4) {
        if (!log.spare_runs.empty() && log.spare_runs.back().capacity() >= held + size) {
          std::vector<uint8_t>& spare = log.spare_runs.back();
          spare.assign(extent.bytes.begin(), extent.bytes.end());
          extent.bytes.swap(spare);
          log.spare_runs.pop_back();
        } else {
          extent.bytes.reserve(std::min(kMaxExtent, std::max(held * 3 + size, kRunRoom)));
        }
      }
      extent.bytes.insert(extent.bytes.end(), bytes, bytes + size);
      extent.length += size;
      log.memory += size;
      // The run now reaches the next one (pages a cache evicted out of order): the next joins
      // it when no longer, so that a byte moves at most a few times however the writes come.
      if (after != file.pending.end() && after->first == end && after->second.log_offset < 0 &&
          after->second.length <= extent.length &&
          extent.length + after->second.length <= kMaxExtent &&
          !(before->first < file.committed_length && after->first >= file.committed_length)) {
        extent.bytes.insert(extent.bytes.end(), after->second.bytes.begin(),
                            after->second.bytes.end());
        extent.length += after->second.length;
        file.pending.erase(after);
      }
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

void KeepSpareRun(Log& log, std::vector<uint8_t>& bytes) {
  if (bytes.capacity() >= kMaxExtent && log.spare_runs.size() < kSpareRuns) {
    bytes.clear();
    log.spare_runs.push_back(std::move(bytes));
  }
  std::vector<uint8_t>().swap(bytes);
}

void PendingCut(Log& log, LoggedFile& file, uint64_t length) {
  Trim(log, file, length, kNoCut);
  if (file.fresh && length < file.disk_length) {
    // The file holds bytes given up: from now on they are the cut's, logged with frames of
    // what follows, and its bytes below the cut, synced before the commit (it stays straight),
    // are what the replayed cut keeps.
    file.frameless = false;
    file.cut_after_create = true;
  } else if (file.frameless) {  // nothing on the disk past the cut: the commit sets the length
    file.length = length;
    file.changed = true;
    return;
  }
  file.length = length;
  file.cut = std::min(file.cut, length);
  file.cut_unlogged = std::min(file.cut_unlogged, length);
  file.changed = true;
}

bool GoFrameless(Log& log, LoggedFile& file) {
  if (file.frameless) return true;
  const bool only_creation_cut =
      file.cut == kNoCut || (file.cut == 0 && file.cut_unlogged == 0);
  if (!file.fresh || file.cut_in_round || file.cut_after_create || !only_creation_cut)
    return false;
  for (const auto& [offset, extent] : file.pending)
    if (extent.log_offset >= 0) return false;
  for (const auto& [offset, extent] : file.pending) log.memory -= extent.bytes.size();
  file.pending.clear();
  // Created empty: the cut to nothing changes nothing, and logged it would wipe on replay
  // what no frame holds (invariant 8).
  file.cut = file.cut_unlogged = kNoCut;
  file.frameless = file.straight = true;
  return true;
}

int NarrowToChanges(Kit& kit, LoggedFile& file, std::vector<uint8_t>& scratch) {
  Log& log = *kit.log;
  if (file.fresh || file.frameless || file.handle < 0 || file.committed_length == kNoCut) return 0;
  // The bytes the file holds as the last commit left them: below its committed end, below
  // what it holds and below a pending cut (bytes past a cut are framed anew: the replayed cut
  // wipes them).
  const uint64_t limit = std::min({file.committed_length, file.disk_length, file.cut});
  for (auto it = file.pending.begin(); it != file.pending.end() && it->first < limit;) {
    Extent& extent = it->second;
    const uint64_t offset = it->first;
    if (extent.log_offset >= 0 || offset + extent.length > limit ||
        extent.length > kNarrowedExtent) {
      ++it;
      continue;
    }
    const size_t size = static_cast<size_t>(extent.length);
    if (scratch.size() < size) scratch.resize(std::max<size_t>(size, 4096));
    size_t done = 0;
    if (const int error = SeamReadAt(kit.seam, file.handle, offset, scratch.data(), size, &done);
        error != 0 || done < size)
      return kErrorShortRead;  // whatever the system's reason, as for every transfer
    const uint8_t* now = extent.bytes.data();
    const size_t first = SameUpTo(now, scratch.data(), 0, size);
    if (first == size) {  // nothing changed: nothing to frame or write
      log.memory -= extent.bytes.size();
      it = file.pending.erase(it);
      continue;
    }
    // The first run of changed bytes that a stretch of unchanged ones longer than a frame's
    // header ends (a page's count in front, its moved items further on): the rest, if any,
    // becomes an extent of its own, narrowed in turn.
    size_t rest = size;
    const size_t last = ChangedRunEnd(now, scratch.data(), first, size, &rest);
    if (rest < size) {
      Extent tail;
      tail.length = size - rest;
      tail.bytes.assign(now + rest, now + size);
      log.memory += tail.bytes.size();
      file.pending.emplace_hint(std::next(it), offset + rest, std::move(tail));
    }
    if (first == 0 && last == size) {
      ++it;
      continue;
    }
    // In place: the map's node keeps its storage, the bytes move to the front.
    if (first > 0) std::memmove(extent.bytes.data(), now + first, last - first);
    extent.bytes.resize(last - first);
    extent.length = last - first;
    log.memory -= size - extent.bytes.size();
    auto node = file.pending.extract(it++);
    node.key() = offset + first;
    file.pending.insert(it, std::move(node));
  }
  return 0;
}

// --- The kit's transfers ----------------------------------------------------------------------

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
  if (file->fresh) {  // reaches the file at once as well (invariant 11)
    const int error = SeamWriteAt(kit.seam, handle, offset, buffer, size, done);
    if (error != 0 || *done < size) return error;
    file->disk_length = std::max(file->disk_length, offset + size);
    if (file->frameless) {  // the file is what reads see: nothing more to hold
      file->length = std::max(file->length, offset + size);
      file->changed = true;
      return 0;
    }
  } else if (file->length_logged && MayGoStraight(*file, offset) &&
             offset + size <= file->disk_length && !InLog(*file, offset, offset + size)) {
    // A long command whose lengths frame is synced: bytes past the committed end that the
    // file already holds are rewritten at once, as a spill would send them (invariants 6 to
    // 9), not held twice. Bytes that make the file longer wait, so that a spill sends a run of
    // them in one write.
    Trim(*kit.log, *file, offset, offset + size);
    const int error = SeamWriteAt(kit.seam, handle, offset, buffer, size, done);
    if (error != 0 || *done < size) return error;
    file->disk_length = std::max(file->disk_length, offset + size);
    file->length = std::max(file->length, offset + size);
    file->changed = file->straight = true;
    return 0;
  }
  // Held until the commit's log sync (invariant 1).
  PendingWrite(*kit.log, *file, offset, static_cast<const uint8_t*>(buffer), size);
  if (kit.log->memory > kit.log->spill_bytes && !Spill(kit)) return EIO;
  *done = size;
  return 0;
}

}  // namespace keyed

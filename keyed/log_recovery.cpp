// The recovery (keyed/log.h): a log read frame by frame up to its last commit and applied to
// the files before any of them is opened, then emptied; and the count of a log's commits for
// the tools.
#include <errno.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "keyed/kit_internal.h"
#include "keyed/log.h"
#include "keyed/log_commit.h"
#include "keyed/log_state.h"

namespace keyed {
namespace {

std::string FolderOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? "." : std::string(name.substr(0, slash + 1));
}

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
  if ((scan.error = SeamSize(seam, handle, &size)) != 0 || size < kLogHeaderSize) return scan;
  auto read = [&](uint64_t at, uint8_t* to, size_t n) {
    size_t done = 0;
    // A read that fails is 100 whatever the system's reason; one that falls short is a torn end.
    if (SeamReadAt(seam, handle, at, to, n, &done) != 0) scan.error = kErrorShortRead;
    return scan.error == 0 && done == n;
  };
  uint8_t header[kLogHeaderSize];
  if (!read(0, header, kLogHeaderSize)) return scan;
  uint32_t salt = 0;
  uint32_t chain = 0;
  if (!DecodeLogHeader(header, &salt, &chain)) return scan;
  std::vector<Frame> frames;
  std::vector<uint8_t> piece;
  for (uint64_t at = kLogHeaderSize; at + kFrameHeaderSize <= size;) {
    uint8_t fh[kFrameHeaderSize];
    if (!read(at, fh, kFrameHeaderSize)) return scan;
    const FrameHeader head = DecodeFrameHeader(fh);
    const Frame frame{head.kind, head.number, head.offset, at + kFrameHeaderSize, head.length};
    if (!FrameHeaderFits(head, salt, frames.size(), size - frame.payload)) break;
    uint32_t sum = FrameHeaderChecksum(chain, fh);
    for (uint64_t done = 0; done < frame.length; done += kChecksumPiece) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChecksumPiece, frame.length - done));
      piece.resize(n);
      if (!read(frame.payload + done, piece.data(), n)) return scan;
      sum = Checksum(sum, piece.data(), n);
    }
    if (sum != head.checksum) break;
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
      for (size_t at = 0; at + kLengthEntrySize <= bytes.size(); at += kLengthEntrySize) {
        const LengthEntry entry = DecodeLengthEntry(bytes.data() + at);
        lengths[entry.number] = entry.length;
      }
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
    for (size_t at = 0; at + kLengthEntrySize <= bytes.size(); at += kLengthEntrySize) {
      const LengthEntry entry = DecodeLengthEntry(bytes.data() + at);
      if (entry.length != kUnknownLength) lengths[entry.number] = entry.length;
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

int LogCommittedCommands(FileSeam& seam, std::string_view name) {
  int handle = -1;
  if (SeamOpen(seam, name, /*read_only=*/true, &handle) != 0) return -1;
  const Scan scan = ScanLog(seam, handle);
  SeamClose(seam, handle);
  return scan.error != 0 ? -1 : scan.commits;
}

}  // namespace keyed

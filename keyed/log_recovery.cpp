// The recovery (keyed/log.h): a log read frame by frame up to its last commit and applied to
// the files before any of them is opened, then emptied; and the count of a log's commits for
// the tools.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/file_names.h"
#include "keyed/kit_internal.h"
#include "keyed/log.h"
#include "keyed/log_commit.h"
#include "keyed/log_scan.h"
#include "keyed/log_state.h"

namespace keyed {
namespace {

std::string FolderOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? "." : std::string(name.substr(0, slash + 1));
}

// The prefix that puts a name in the log's folder ("" for the current one).
std::string InFolder(const std::string& folder, std::string_view name) {
  return (folder == "." ? std::string() : folder) + std::string(name);
}

// The names of `files` (as the program opens them) that lie in the log's folder, alone.
std::vector<std::string> OwnNames(const std::string& folder,
                                  const std::vector<std::string>& files) {
  std::vector<std::string> names;
  for (const std::string& file : files) {
    if (FolderOf(file) != folder) continue;
    const size_t slash = file.rfind('/');
    names.push_back(slash == std::string::npos ? file : file.substr(slash + 1));
  }
  return names;
}

// Reads the log of `handle` in blocks; a read that fails sets `*error` (100, whatever the
// system's reason), one that falls short is a torn end.
LogRead SeamLogRead(FileSeam& seam, int handle, int* error) {
  return [&seam, handle, error](uint64_t at, uint8_t* to, size_t n) {
    size_t done = 0;
    if (SeamReadAt(seam, handle, at, to, n, &done) != 0) *error = kErrorShortRead;
    return *error == 0 && done == n;
  };
}

// What the first bytes of a log file say it is: a log, the empty state a growth or a
// checkpoint leaves (zeros, or no bytes), or something else that is not to be touched.
enum class LogKind { kEmpty, kLog, kDamaged, kNotALog };

LogKind KindOfLog(FileSeam& seam, int handle, uint64_t size, int* error) {
  if (size == 0) return LogKind::kEmpty;
  uint8_t header[kLogHeaderSize] = {};
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, kLogHeaderSize));
  size_t done = 0;
  if (SeamReadAt(seam, handle, 0, header, n, &done) != 0 || done < n) {
    *error = kErrorShortRead;
    return LogKind::kNotALog;
  }
  if (std::all_of(header, header + n, [](uint8_t b) { return b == 0; })) return LogKind::kEmpty;
  if (n < kLogHeaderSize || std::memcmp(header, "KEYEDLOG", 8) != 0) return LogKind::kNotALog;
  uint32_t salt = 0, chain = 0;
  if (DecodeLogHeader(header, &salt, &chain)) return LogKind::kLog;
  // The magic is there but not a header this layer writes: another version's log is not one of
  // this program; one whose version holds but whose checksum does not was changed.
  return header[8] == 1 && header[9] == 0 && header[10] == 0 && header[11] == 0 ? LogKind::kDamaged
                                                                                : LogKind::kNotALog;
}

// A file named in the log, opened for its recovery.
struct RecoveredFile {
  std::string path;
  int handle = -1;
  uint64_t size = 0;  // its length before the recovery
};

// Whether the log may be applied to the files as they are, before anything is written: every
// file it changes is there (or made afresh by this round of the log), and no length it gives
// reaches past what the file and the log's images hold. Fatal otherwise, nothing written.
bool MayApply(Kit& kit, const LogScan& scan, std::map<uint32_t, RecoveredFile>& files) {
  Log& log = *kit.log;
  std::set<uint32_t> named = scan.changed;
  for (const auto& [number, length] : scan.lengths) named.insert(number);
  for (uint32_t number : named) {
    auto name = scan.names.find(number);
    if (name == scan.names.end()) continue;  // the scan refuses a change of a file not named
    RecoveredFile& file = files[number];
    file.path = InFolder(log.folder, name->second);
    int error = SeamOpen(kit.seam, file.path, /*read_only=*/false, &file.handle);
    if (error == ENOENT && scan.changed.count(number) == 0) {
      file.handle = -1;  // only a lengths frame after the last commit names it: left missing
      continue;
    }
    if (error == ENOENT && scan.made_afresh.count(number) == 0) {
      file.handle = -1;
      FatalError(kit, kErrorLogWithoutFiles,
                 log.name + " (holds commands for " + name->second + ", which is not there)", 0);
      return false;
    }
    if (error == ENOENT) continue;  // made by the replay
    if (error == 0) error = SeamSize(kit.seam, file.handle, &file.size);
    if (error != 0) {
      FatalError(kit, error, file.path, 0);
      return false;
    }
  }
  for (const auto& [number, length] : scan.lengths) {
    auto reach = scan.reach.find(number);
    const RecoveredFile& file = files[number];
    if (file.handle < 0 && scan.changed.count(number) == 0) continue;
    const uint64_t before = scan.cut_to.count(number) ? scan.cut_to.at(number) : file.size;
    const uint64_t holds = std::max(before, reach == scan.reach.end() ? 0 : reach->second);
    if (length > holds) {
      FatalError(kit, kErrorDamagedLog,
                 log.name + " (gives " +
                     PrintableLogText(scan.names.count(number) ? scan.names.at(number) : "a file") +
                     " a length of " + std::to_string(length) +
                     " bytes, past what the file and the log hold)",
                 0);
      return false;
    }
  }
  return true;
}

// Applies the frames that count to the files (steps 3 and 4 of the recovery), reading the log
// front to back in blocks once more.
bool Replay(Kit& kit, const LogScan& scan) {
  Log& log = *kit.log;
  std::map<uint32_t, RecoveredFile> files;
  bool ok = MayApply(kit, scan, files);
  auto fail = [&](int error, const std::string& name) {
    FatalError(kit, error, name, 0);
    ok = false;
  };
  // A file MayApply did not open is missing: made when the log made it afresh, else (a file
  // only a lengths frame after the last commit names) left missing.
  auto open = [&](uint32_t number) -> int {
    RecoveredFile& file = files[number];
    if (file.handle >= 0 || scan.made_afresh.count(number) == 0) return file.handle;
    file.path = InFolder(log.folder, scan.names.at(number));
    const int error = SeamCreate(kit.seam, file.path, &file.handle);
    log.folder_unsynced = true;
    if (error != 0) {
      file.handle = -1;
      fail(error, file.path);
    }
    return file.handle;
  };
  int read_error = 0;
  LogBlocks blocks;
  blocks.size = scan.end;
  blocks.read = SeamLogRead(kit.seam, log.handle, &read_error);
  std::vector<uint8_t> piece;
  for (uint64_t at = kLogHeaderSize; ok && at + kFrameHeaderSize <= scan.end;) {
    uint8_t bytes[kFrameHeaderSize];
    if (!blocks.Read(at, bytes, kFrameHeaderSize)) {
      fail(kErrorShortRead, log.name);
      break;
    }
    const FrameHeader frame = DecodeFrameHeader(bytes);
    const uint64_t payload = at + kFrameHeaderSize;
    at = payload + frame.length;
    if (frame.kind == kImage) {
      const int handle = open(frame.number);
      for (uint64_t done = 0; handle >= 0 && ok && done < frame.length; done += kChunk) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, frame.length - done));
        piece.resize(n);
        size_t written = 0;
        if (!blocks.Read(payload + done, piece.data(), n)) {
          fail(kErrorShortRead, log.name);
        } else if (SeamWriteAt(kit.seam, handle, frame.offset + done, piece.data(), n, &written) !=
                       0 ||
                   written < n) {
          fail(kErrorShortWrite, files[frame.number].path);
        }
      }
    } else if (frame.kind == kCut) {
      const int handle = open(frame.number);
      if (handle < 0) break;
      if (const int error = SeamTruncate(kit.seam, handle, frame.offset); error != 0)
        fail(error, files[frame.number].path);
    }
  }
  // Each file to its length in the last commit, or to the end a lengths frame after it names
  // (a command after the last commit may have put bytes past those ends straight into it).
  for (const auto& [number, length] : scan.lengths) {
    if (!ok) break;
    if (scan.names.count(number) == 0) continue;
    const int handle = open(number);
    if (handle < 0) continue;
    uint64_t size = 0;
    int error = SeamSize(kit.seam, handle, &size);
    if (error == 0 && size != length) error = SeamTruncate(kit.seam, handle, length);
    if (error != 0) fail(error, files[number].path);
  }
  for (auto& [number, file] : files) {
    if (file.handle < 0) continue;
    if (ok) {
      if (const int error = SeamSync(kit.seam, file.handle); error != 0) fail(error, file.path);
    }
    SeamClose(kit.seam, file.handle);
  }
  return ok;
}

// A first start stopped by a crash before its first command was in the log leaves the files it
// created with no bytes (the recovery cuts them back so, as the log's lengths frame for them
// says). When none of `files` holds a byte there is nothing to lose: the empty ones go, and the
// program makes them as on a first start. A folder where any of them holds bytes is left as
// it is. Not through the seam: it has no removal, and a fault planned for the files must not
// keep them from going.
void RemoveUnbornFiles(const std::vector<std::string>& files) {
  std::vector<std::string> paths;
  for (const std::string& file : files) {
    paths.push_back(files::ResolveFileName(file));
    struct stat info;
    if (::lstat(paths.back().c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_size != 0))
      return;
  }
  for (const std::string& path : paths) ::unlink(path.c_str());
}

// Opens the log `used` as a log of this program: never through a symbolic link, only a regular
// file, and only when it is a log or empty. A missing one is created (`*created`). Fatal with
// nothing touched otherwise; -1 then.
int OpenLogFile(Kit& kit, const std::string& used, bool* created) {
  *created = false;
  struct stat info;
  const std::string path = files::ResolveFileName(used);
  if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    FatalError(kit, kErrorNotALog, used, 0);
    return -1;
  }
  int handle = -1;
  // The log is written with system calls, not through a mapping: on ext4 a sync of pages
  // dirtied through a mapping costs nearly twice that of the same pages written.
  const bool map_files = kit.seam.map_files;
  kit.seam.map_files = false;
  int error = SeamOpen(kit.seam, used, /*read_only=*/false, &handle);
  if (error == ENOENT) {
    error = SeamCreate(kit.seam, used, &handle);
    *created = true;
  }
  kit.seam.map_files = map_files;
  if (error != 0) {
    FatalError(kit, error, used, 0);
    return -1;
  }
  return handle;
}

}  // namespace

int LogOpen(Kit& kit, std::string_view name, const std::vector<std::string>& files) {
  if (Halted(kit)) return 0;
  LogAbandon(kit);
  const std::string used(name.substr(0, kMaxNameLength));
  bool created = false;
  const int handle = OpenLogFile(kit, used, &created);
  if (handle < 0) return 0;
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
    uint64_t size = 0;
    int error = SeamSize(kit.seam, handle, &size);
    const LogKind kind = error != 0 ? LogKind::kNotALog : KindOfLog(kit.seam, handle, size, &error);
    if (error != 0) {
      FatalError(kit, error, used, 0);
      return 0;
    }
    if (kind == LogKind::kNotALog || kind == LogKind::kDamaged) {
      // A user's own file of that name, or a log changed: not cut, not rewritten.
      FatalError(kit, kind == LogKind::kNotALog ? kErrorNotALog : kErrorDamagedLog,
                 used + (kind == LogKind::kNotALog ? " (not a log of this program)"
                                                   : " (its header was changed)"),
                 0);
      return 0;
    }
    LogScan scan;
    if (kind == LogKind::kLog) {
      scan = ScanLog(size, SeamLogRead(kit.seam, handle, &error), OwnNames(log.folder, files));
      if (error != 0) {
        FatalError(kit, error, used, 0);
        return 0;
      }
    }
    if (scan.refusal != LogRefusal::kNone) {
      FatalError(kit, scan.refusal == LogRefusal::kForeign ? kErrorForeignLog : kErrorDamagedLog,
                 used + " (" + PrintableLogText(scan.damage) + ")", 0);
      return 0;
    }
    if ((scan.end != 0 || !scan.lengths.empty()) && !Replay(kit, scan)) return 0;
    log.physical = size;
    if (!Checkpoint(kit, /*to_nothing=*/true)) return 0;
    commits = scan.commits;
  }
  RemoveUnbornFiles(files);
  // Where the file system does not allow writes around its cache, or the open fails, the
  // commits go through the cache.
  if (SeamOpenDirect(kit.seam, used, &log.direct) != 0) log.direct = -1;
  return commits;
}

int LogCommittedCommands(FileSeam& seam, std::string_view name,
                         const std::vector<std::string>& files) {
  int handle = -1;
  if (SeamOpen(seam, name, /*read_only=*/true, &handle) != 0) return -1;
  uint64_t size = 0;
  int error = SeamSize(seam, handle, &size);
  LogScan scan;
  if (error == 0)
    scan = ScanLog(size, SeamLogRead(seam, handle, &error), OwnNames(FolderOf(name), files));
  SeamClose(seam, handle);
  return error != 0 || scan.refusal != LogRefusal::kNone ? -1 : scan.commits;
}

}  // namespace keyed

#include "tools/keycheck/log_replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "keyed/log_format.h"
#include "tools/keycheck/raw_file.h"

namespace keycheck {

LogContents ReadLog(const std::string& path, const std::vector<std::string>& own_names) {
  LogContents log;
  log.path = path;
  RawFile file;
  std::string error;
  if (!OpenRaw(path, &file, &error)) return log;
  log.readable = true;
  log.scan = keyed::ScanLog(
      file.size, [&file](uint64_t at, uint8_t* to, size_t n) { return ReadAt(file, at, to, n); },
      own_names);
  return log;
}

bool ApplyLog(const LogContents& log, const std::string& folder, std::string* error,
              std::string* damage) {
  const keyed::LogScan& scan = log.scan;
  if (scan.refusal != keyed::LogRefusal::kNone) {
    *error = "the log is refused";
    return false;
  }
  RawFile file;
  if (!OpenRaw(log.path, &file, error)) return false;
  keyed::LogBlocks reader;
  reader.size = file.size;
  reader.read = [&file](uint64_t at, uint8_t* to, size_t n) { return ReadAt(file, at, to, n); };
  std::map<uint32_t, int> open;
  std::map<uint32_t, uint64_t> lengths;
  bool ok = true;
  const auto fail = [&](const std::string& what) {
    *error = what + ": " + std::strerror(errno);
    ok = false;
  };
  const auto handle = [&](uint32_t number) {
    auto it = open.find(number);
    if (it != open.end()) return it->second;
    auto name = scan.names.find(number);
    int fd = -1;
    if (name == scan.names.end()) {
      errno = ENOENT;
      fail("file " + std::to_string(number));
    } else {
      // Only a file the log made afresh may be made from it: any other holds bytes the log
      // does not have.
      const std::string path = folder + "/" + name->second;
      const int flags =
          O_RDWR | O_CLOEXEC | O_NOFOLLOW | (scan.made_afresh.count(number) ? O_CREAT : 0);
      fd = ::open(path.c_str(), flags, 0666);
      if (fd < 0) fail(path);
    }
    open[number] = fd;
    return fd;
  };
  std::vector<uint8_t> piece;
  for (uint64_t at = keyed::kLogHeaderSize; ok && at + keyed::kFrameHeaderSize <= scan.end;) {
    uint8_t h[keyed::kFrameHeaderSize];
    if (!reader.Read(at, h, sizeof h)) break;
    const keyed::FrameHeader frame = keyed::DecodeFrameHeader(h);
    const uint64_t payload_at = at + keyed::kFrameHeaderSize;
    at = payload_at + frame.length;
    if (frame.kind == keyed::kImage) {
      const int fd = handle(frame.number);
      for (uint64_t done = 0; fd >= 0 && ok && done < frame.length; done += keyed::kChecksumPiece) {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(keyed::kChecksumPiece, frame.length - done));
        piece.resize(n);
        if (!reader.Read(payload_at + done, piece.data(), n)) {
          errno = EIO;
          fail(log.path);
        } else if (pwrite(fd, piece.data(), n, static_cast<off_t>(frame.offset + done)) !=
                   static_cast<ssize_t>(n)) {
          fail(scan.names.at(frame.number));
        }
      }
    } else if (frame.kind == keyed::kCut) {
      const int fd = handle(frame.number);
      if (fd >= 0 && ftruncate(fd, static_cast<off_t>(frame.offset)) != 0)
        fail(scan.names.at(frame.number));
    } else if (frame.kind == keyed::kCommit) {
      piece.resize(frame.length);
      if (!reader.Read(payload_at, piece.data(), piece.size())) break;
      lengths.clear();
      for (size_t e = 0; e < piece.size(); e += keyed::kLengthEntrySize) {
        const keyed::LengthEntry entry = keyed::DecodeLengthEntry(piece.data() + e);
        lengths[entry.number] = entry.length;
      }
    }
  }
  for (const auto& [number, length] : scan.tail_lengths) lengths[number] = length;
  for (const auto& [number, length] : lengths) {
    const int fd = ok ? handle(number) : -1;
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
      if (fd >= 0) fail(scan.names.at(number));
    } else if (length > static_cast<uint64_t>(info.st_size)) {
      // The images and what went straight to the file reach every committed end: a length
      // past them comes from no command.
      *damage = "gives " + scan.names.at(number) + " a length of " + std::to_string(length) +
                " bytes, past what the file and the log hold";
      ok = false;
    } else if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
      fail(scan.names.at(number));
    }
  }
  for (const auto& [number, fd] : open)
    if (fd >= 0) close(fd);
  return ok;
}

}  // namespace keycheck

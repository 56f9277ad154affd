/*
 * Reads a write-ahead log into the frames its commits cover, then replays them onto copies of the
 * files. ReadLog walks the frames from the header and stops at the first that does not check out,
 * keeping what the last commit before it completed. ApplyLog takes that result, writes the images
 * and cuts in log order, and sets the file lengths last. Frames refer to files by number, and name
 * frames tie each number to a name.
 */
#include "tools/keycheck/log_replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "keyed/log_format.h"
#include "tools/keycheck/raw_file.h"

namespace keycheck {
namespace {

// "data/TELVARIN.DAT" gives "TELVARIN.DAT"; a name without a slash comes back whole.
std::string LastPart(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

LogContents ReadLog(const std::string& path) {
  LogContents log;
  RawFile file;
  std::string error;
  if (!OpenRaw(path, &file, &error)) return log;
  log.readable = true;
  uint8_t header[keyed::kLogHeaderSize];
  if (!ReadAt(file, 0, header, keyed::kLogHeaderSize)) return log;
  uint32_t salt = 0;
  uint32_t chain = 0;
  if (!keyed::DecodeLogHeader(header, &salt, &chain)) return log;
  std::vector<LogFrame> frames;
  // The bound leaves room for a whole frame header, so `file.size - payload_at` below cannot wrap.
  for (uint64_t at = keyed::kLogHeaderSize; at + keyed::kFrameHeaderSize <= file.size;) {
    uint8_t bytes[keyed::kFrameHeaderSize];
    if (!ReadAt(file, at, bytes, keyed::kFrameHeaderSize)) break;
    const keyed::FrameHeader head = keyed::DecodeFrameHeader(bytes);
    const uint64_t payload_at = at + keyed::kFrameHeaderSize;
    // The number of frames accepted so far serves as the sequence number expected of this one. The
    // header is checked before its length sizes the payload buffer.
    if (!keyed::FrameHeaderFits(head, salt, frames.size(), file.size - payload_at)) break;
    LogFrame frame{head.kind, head.number, head.offset, std::vector<uint8_t>(head.length)};
    if (!ReadAt(file, payload_at, frame.payload.data(), frame.payload.size())) break;
    const uint32_t sum = keyed::PayloadChecksum(keyed::FrameHeaderChecksum(chain, bytes),
                                                frame.payload.data(), frame.payload.size());
    if (sum != head.checksum) break;
    // Each sum seeds the next frame's, so a frame is accepted only if all those before it were.
    chain = sum;
    at = payload_at + head.length;
    frames.push_back(std::move(frame));
    // Only a commit moves the gathered frames into the result. For name, image, commit, name,
    // image, log.frames gets the first three and log.tail the second name; the last image is left
    // out.
    if (head.kind == keyed::kCommit) {
      ++log.commits;
      log.frames = frames;
      log.tail.clear();
    } else if (head.kind == keyed::kName || head.kind == keyed::kLengths) {
      log.tail.push_back(frames.back());
    }
  }
  return log;
}

bool ApplyLog(const LogContents& log, const std::string& folder, std::string* error) {
  std::map<uint32_t, std::string> names;
  std::map<uint32_t, int> open;
  std::map<uint32_t, uint64_t> lengths;
  bool ok = true;
  const auto fail = [&](const std::string& what) {
    *error = what + ": " + std::strerror(errno);
    ok = false;
  };
  // Opens each file once, on first use, creating it if absent. A failed open is remembered as -1
  // and is not tried again.
  const auto handle = [&](uint32_t number) {
    auto it = open.find(number);
    if (it != open.end()) return it->second;
    const std::string path = folder + "/" + LastPart(names[number]);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail(path);
    open[number] = fd;
    return fd;
  };
  for (const LogFrame& frame : log.frames) {
    if (!ok) break;
    if (frame.kind == keyed::kName) {
      names[frame.number].assign(frame.payload.begin(), frame.payload.end());
    } else if (frame.kind == keyed::kImage) {
      const int fd = handle(frame.number);
      if (fd >= 0 &&
          pwrite(fd, frame.payload.data(), frame.payload.size(),
                 static_cast<off_t>(frame.offset)) != static_cast<ssize_t>(frame.payload.size()))
        fail(names[frame.number]);
    } else if (frame.kind == keyed::kCut) {
      const int fd = handle(frame.number);
      if (fd >= 0 && ftruncate(fd, static_cast<off_t>(frame.offset)) != 0)
        fail(names[frame.number]);
    } else if (frame.kind == keyed::kCommit) {
      // Each commit's list replaces the one before, so only the last commit's lengths remain after
      // the loop.
      lengths.clear();
      for (size_t at = 0; at + keyed::kLengthEntrySize <= frame.payload.size();
           at += keyed::kLengthEntrySize) {
        const keyed::LengthEntry entry = keyed::DecodeLengthEntry(frame.payload.data() + at);
        lengths[entry.number] = entry.length;
      }
    }
  }
  for (const LogFrame& frame : log.tail) {
    if (frame.kind == keyed::kName) {
      names[frame.number].assign(frame.payload.begin(), frame.payload.end());
      continue;
    }
    for (size_t at = 0; at + keyed::kLengthEntrySize <= frame.payload.size();
         at += keyed::kLengthEntrySize) {
      const keyed::LengthEntry entry = keyed::DecodeLengthEntry(frame.payload.data() + at);
      // An unknown length leaves the committed one in force.
      if (entry.length != keyed::kUnknownLength) lengths[entry.number] = entry.length;
    }
  }
  // Lengths are set after every image is written, so an image reaching past a file's final end is
  // cut back. Once something has failed, no further file is opened or resized.
  for (const auto& [number, length] : lengths) {
    const int fd = ok ? handle(number) : -1;
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(length)) != 0) fail(names[number]);
  }
  for (const auto& [number, fd] : open)
    if (fd >= 0) close(fd);
  return ok;
}

}  // namespace keycheck

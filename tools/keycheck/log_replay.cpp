/*
 * Reads a keyed-file log and replays its committed part onto the files in a folder. ReadLog
 * accepts frames for as long as a checksum chained from the header through each frame agrees, and
 * it drops everything from the first misfit on. It returns the frames up to the last commit and,
 * separately, the name and length frames after it. ApplyLog carries out the writes and truncations
 * in log order and sets the final lengths last. It changes the files in place and does not undo
 * anything on failure, so it belongs on copies.
 */
#include "tools/keycheck/log_replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "tools/keycheck/raw_file.h"

namespace keycheck {
namespace {

constexpr size_t kHeaderBytes = 32;
constexpr size_t kFrameHeaderBytes = 32;
constexpr uint32_t kCommitFrame = 4;
constexpr uint32_t kLengthsFrame = 5;
constexpr uint64_t kUnknownLength = UINT64_MAX;
constexpr size_t kPiece = size_t{1} << 20;  // payloads are checksummed in pieces of 1 MiB

// Unsigned, so that a length or number from 2^31 up does not turn negative when widened to 64
// bits.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(Le32(p));
}
uint64_t U64(const uint8_t* p) {
  return uint64_t{U32(p)} | uint64_t{U32(p + 4)} << 32;
}

// The log's checksum of `n` bytes from `seed`: little-endian 8-byte words mixed one by one,
// then the tail with its length.
uint32_t Sum(uint32_t seed, const uint8_t* bytes, size_t n) {
  uint64_t state = 0x9E3779B97F4A7C15ull ^ seed ^ (uint64_t{n} << 32);
  const auto step = [&state](uint64_t word) {
    state = (state ^ word) * 0xBF58476D1CE4E5B9ull;
    state ^= state >> 31;
  };
  size_t at = 0;
  for (; at + 8 <= n; at += 8) step(U64(bytes + at));
  // The 0 to 7 bytes left over fill at most the low 56 bits, which leaves the top four for their
  // number. For 28 bytes that is three words, then four bytes tagged with 4. This step runs even
  // when nothing is left over.
  uint64_t rest = 0;
  for (size_t i = 0; at + i < n; ++i) rest |= uint64_t{bytes[at + i]} << (8 * i);
  step(rest ^ (uint64_t{n - at} << 60));
  state *= 0x94D049BB133111EBull;
  state ^= state >> 29;
  return static_cast<uint32_t>(state ^ (state >> 32));
}

// Reduces a logged name to its file name, so "a/b/X" is opened as X in the folder given to
// ApplyLog.
std::string LastPart(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

LogContents ReadLog(const std::string& path) {
  LogContents log;
  RawFile file;
  std::string error;
  // `readable` says only that the file could be opened. A short or invalid header returns it true
  // with no frames and no commits.
  if (!OpenRaw(path, &file, &error)) return log;
  log.readable = true;
  uint8_t header[kHeaderBytes];
  if (!ReadAt(file, 0, header, kHeaderBytes)) return log;
  if (std::memcmp(header, "KEYEDLOG", 8) != 0 || U32(header + 8) != 1 ||
      U32(header + 16) != Sum(0, header, 16))
    return log;
  const uint32_t salt = U32(header + 12);
  // The header's own checksum seeds the first frame's, and each frame's sum seeds the next, so a
  // frame holds good only after exactly the frames that came before it.
  uint32_t chain = U32(header + 16);
  std::vector<LogFrame> frames;
  for (uint64_t at = kHeaderBytes; at + kFrameHeaderBytes <= file.size;) {
    uint8_t head[kFrameHeaderBytes];
    if (!ReadAt(file, at, head, kFrameHeaderBytes)) break;
    const uint64_t length = U32(head + 16);
    const uint64_t payload_at = at + kFrameHeaderBytes;
    // The salt ties a frame to this header and the running number to its place, so frames left
    // from an earlier use of the file end the log here.
    if (U32(head + 20) != salt || U32(head + 24) != frames.size()) break;
    // The length is held against the bytes remaining before the payload buffer is allocated. The
    // loop condition keeps `payload_at` within the file, so the subtraction cannot wrap.
    if (U32(head) < 1 || U32(head) > kLengthsFrame || length > file.size - payload_at) break;
    LogFrame frame{U32(head), U32(head + 4), U64(head + 8), std::vector<uint8_t>(length)};
    if (!ReadAt(file, payload_at, frame.payload.data(), frame.payload.size())) break;
    uint32_t sum = Sum(chain, head, 28);
    for (size_t piece = 0; piece < length; piece += kPiece)
      sum = Sum(sum, frame.payload.data() + piece, std::min<size_t>(kPiece, length - piece));
    if (sum != U32(head + 28)) break;
    chain = sum;
    at = payload_at + length;
    const uint32_t kind = frame.kind;
    frames.push_back(std::move(frame));
    // Only a commit makes the frames read so far count; writes after the last one stay in `frames`
    // and are dropped. Names and lengths collected in `tail` are cleared, since the commit now
    // covers them.
    if (kind == kCommitFrame) {
      ++log.commits;
      log.frames = frames;
      log.tail.clear();
    } else if (kind == 1 || kind == kLengthsFrame) {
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
  // Opens each file once, on first use, creating it if it is missing. A failed open is remembered
  // as -1.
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
    if (frame.kind == 1) {
      names[frame.number].assign(frame.payload.begin(), frame.payload.end());
    } else if (frame.kind == 2) {
      const int fd = handle(frame.number);
      if (fd >= 0 &&
          pwrite(fd, frame.payload.data(), frame.payload.size(),
                 static_cast<off_t>(frame.offset)) != static_cast<ssize_t>(frame.payload.size()))
        fail(names[frame.number]);
    } else if (frame.kind == 3) {
      const int fd = handle(frame.number);
      if (fd >= 0 && ftruncate(fd, static_cast<off_t>(frame.offset)) != 0)
        fail(names[frame.number]);
    } else if (frame.kind == kCommitFrame) {
      // Each commit replaces the whole table of lengths, made of 12-byte entries: file number (4),
      // length (8). Only the last commit's table is therefore left after the loop.
      lengths.clear();
      for (size_t at = 0; at + 12 <= frame.payload.size(); at += 12)
        lengths[U32(frame.payload.data() + at)] = U64(frame.payload.data() + at + 4);
    }
  }
  for (const LogFrame& frame : log.tail) {
    if (frame.kind == 1) {
      names[frame.number].assign(frame.payload.begin(), frame.payload.end());
      continue;
    }
    for (size_t at = 0; at + 12 <= frame.payload.size(); at += 12) {
      const uint64_t length = U64(frame.payload.data() + at + 4);
      // Later lengths override the commit's, but an unknown one leaves the earlier value standing.
      if (length != kUnknownLength) lengths[U32(frame.payload.data() + at)] = length;
    }
  }
  // Done after all the writes, as a write may extend a file past its final length. After an error
  // no more files are resized, but the open ones are still closed below.
  for (const auto& [number, length] : lengths) {
    const int fd = ok ? handle(number) : -1;
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(length)) != 0) fail(names[number]);
  }
  for (const auto& [number, fd] : open)
    if (fd >= 0) close(fd);
  return ok;
}

}  // namespace keycheck

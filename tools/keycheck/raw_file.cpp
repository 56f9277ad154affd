/*
 * Gives the checks bounded reads of a regular file, decoding of little-endian numbers, and a
 * capped list of problem lines. OpenRaw fixes the file's length once, and ReadAt measures each
 * request against it. A list filled through Report has to be closed with Finish, or the number of
 * problems beyond the cap is lost.
 */
#include "tools/keycheck/raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/keycheck/check.h"

namespace keycheck {

RawFile::~RawFile() {
  if (fd >= 0) close(fd);
}

bool OpenRaw(const std::string& path, RawFile* file, std::string* error) {
  // O_NONBLOCK: a FIFO would block the open until a writer came; it is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat info;
  // Asked of the descriptor and not the path, so type and length belong to the file actually
  // opened, even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0) {
    *error = std::strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = "not a regular file";
    close(fd);
    return false;
  }
  file->fd = fd;
  file->size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool ReadAt(const RawFile& file, uint64_t offset, void* buffer, size_t size) {
  // Written as a subtraction because offset + size could wrap around. With 100 bytes, 20 at offset
  // 90 fail since only 10 remain.
  if (offset > file.size || size > file.size - offset) return false;
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t got = pread(file.fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 means the file has shrunk since it was opened; going on would loop forever.
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

int32_t Le32(const uint8_t* bytes) {
  uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return static_cast<int32_t>(value);
}

uint16_t Le16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Trailing slashes are ignored: "/data/zoom/" gives "zoom". An empty path or one of slashes alone
// comes back unchanged.
std::string BaseName(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  size_t start = path.find_last_of('/', end);
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

void Report(ProblemList& list, const std::string& text) {
  if (list.reported < kMaxProblemsPerFile) {
    list.out->push_back(list.label + ": " + text);
    ++list.reported;
  } else {
    ++list.left_out;
  }
}

void Finish(ProblemList& list) {
  if (list.left_out > 0) {
    list.out->push_back(list.label + ": " + std::to_string(list.left_out) +
                        " more problems not listed");
  }
  // Cleared so that a second Finish does not repeat the line.
  list.left_out = 0;
}

}  // namespace keycheck

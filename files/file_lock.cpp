#include "files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/file_names.h"

namespace files {

LockResult LockFile(std::string_view name, int* fd, int* error) {
  *fd = -1;
  if (error != nullptr) *error = 0;
  const std::string path = ResolveFileName(name);
  // Looked at before it is opened: opening a device or a FIFO may already do something.
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return LockResult::kNotAFile;
  const int handle = ::open(
      path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (handle < 0) {
    // A symbolic link put there since the look (O_NOFOLLOW refuses it) is not a file either.
    if (errno == ELOOP) return LockResult::kNotAFile;
    if (error != nullptr) *error = errno;
    return LockResult::kCannotOpen;
  }
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(handle);
    return LockResult::kNotAFile;
  }
  int rc;
  do {
    rc = ::flock(handle, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno == EWOULDBLOCK) {
    ::close(handle);
    return LockResult::kHeldByAnother;
  }
  *fd = handle;
  return LockResult::kTaken;
}

}  // namespace files

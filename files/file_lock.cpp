/*
 * Resolves the name, opens the file and tries flock without waiting, repeating the try only when a
 * signal interrupts it.
 */
#include "files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/file_names.h"

namespace files {

LockResult LockFile(std::string_view name, int* fd) {
  *fd = -1;
  const std::string path = ResolveFileName(name);
  // O_CLOEXEC keeps an exec'd program from holding the lock on; O_NONBLOCK keeps opening a FIFO
  // from waiting.
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return LockResult::kNoFile;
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

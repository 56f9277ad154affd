// The POSIX side of the file seam, with the call counters and the planned fault.
#include "keyed/file_seam.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "console/console.h"

namespace keyed {
namespace {

enum class Planned { kNone, kError, kShort };

// Counts the call and says whether the planned fault strikes it.
Planned Count(FileSeam& seam, SeamCall call) {
  const uint64_t n = ++seam.calls[static_cast<int>(call)];
  const SeamFault& f = seam.fault;
  if (f.call != call || f.nth == 0) return Planned::kNone;
  if (n != f.nth && !(f.persistent && n > f.nth)) return Planned::kNone;
  seam.fault_hit = true;
  const bool transfer = call == SeamCall::kRead || call == SeamCall::kWrite;
  return f.short_transfer && transfer ? Planned::kShort : Planned::kError;
}

int PlannedError(const FileSeam& seam) {
  return seam.fault.error != 0 ? seam.fault.error : EIO;
}

int OpenPath(std::string_view name, int flags, int* handle) {
  // The machine the programs were made for ignores letter case in file names.
  const std::string path = console::ResolveFileName(name);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

}  // namespace

int SeamOpen(FileSeam& seam, std::string_view name, bool read_only, int* handle) {
  if (Count(seam, SeamCall::kOpen) != Planned::kNone) return PlannedError(seam);
  return OpenPath(name, read_only ? O_RDONLY : O_RDWR, handle);
}

int SeamCreate(FileSeam& seam, std::string_view name, int* handle) {
  if (Count(seam, SeamCall::kCreate) != Planned::kNone) return PlannedError(seam);
  return OpenPath(name, O_RDWR | O_CREAT | O_TRUNC, handle);
}

int SeamReadAt(FileSeam& seam, int handle, uint64_t offset, void* buffer, size_t size,
               size_t* done) {
  *done = 0;
  const Planned planned = Count(seam, SeamCall::kRead);
  if (planned == Planned::kError) return PlannedError(seam);
  if (planned == Planned::kShort) size /= 2;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (*done < size) {
    const ssize_t n =
        ::pread(handle, bytes + *done, size - *done, static_cast<off_t>(offset + *done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // end of file: the caller sees the short count
    *done += static_cast<size_t>(n);
  }
  return 0;
}

int SeamWriteAt(FileSeam& seam, int handle, uint64_t offset, const void* buffer, size_t size,
                size_t* done) {
  *done = 0;
  const Planned planned = Count(seam, SeamCall::kWrite);
  if (planned == Planned::kError) return PlannedError(seam);
  if (planned == Planned::kShort) size /= 2;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (*done < size) {
    const ssize_t n =
        ::pwrite(handle, bytes + *done, size - *done, static_cast<off_t>(offset + *done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

int SeamSize(FileSeam& seam, int handle, uint64_t* size) {
  if (Count(seam, SeamCall::kSize) != Planned::kNone) return PlannedError(seam);
  struct stat st {};
  if (::fstat(handle, &st) != 0) return errno;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int SeamSync(FileSeam& seam, int handle) {
  if (Count(seam, SeamCall::kSync) != Planned::kNone) return PlannedError(seam);
  int rc;
  do {
    rc = ::fsync(handle);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

int SeamClose(FileSeam& seam, int handle) {
  // A planned failure still releases the descriptor, so that tests leak none.
  const Planned planned = Count(seam, SeamCall::kClose);
  const int rc = ::close(handle) == 0 ? 0 : errno;
  return planned != Planned::kNone ? PlannedError(seam) : rc;
}

uint64_t SeamCallCount(const FileSeam& seam, SeamCall call) {
  return seam.calls[static_cast<int>(call)];
}

uint64_t SeamTotalCalls(const FileSeam& seam) {
  uint64_t total = 0;
  for (uint64_t n : seam.calls) total += n;
  return total;
}

}  // namespace keyed

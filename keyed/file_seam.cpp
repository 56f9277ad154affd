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

// Tells the observer, when there is one, of a call that was made.
void Tell(const FileSeam& seam, SeamCall call, int handle, int result, bool planned,
          SeamEvent event = {}) {
  if (!seam.observer) return;
  event.call = call;
  event.handle = handle;
  event.result = result;
  event.planned = planned;
  seam.observer(event);
}

SeamEvent Named(std::string_view name) {
  SeamEvent event;
  event.name = name;
  return event;
}

SeamEvent Transfer(uint64_t offset, const void* bytes, size_t size, size_t done) {
  SeamEvent event;
  event.offset = offset;
  event.bytes = bytes;
  event.size = size;
  event.done = done;
  return event;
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

int ReadAll(int handle, uint64_t offset, uint8_t* bytes, size_t size, size_t* done) {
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

int WriteAll(int handle, uint64_t offset, const uint8_t* bytes, size_t size, size_t* done) {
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

}  // namespace

int SeamOpen(FileSeam& seam, std::string_view name, bool read_only, int* handle) {
  const bool planned = Count(seam, SeamCall::kOpen) != Planned::kNone;
  const int rc =
      planned ? PlannedError(seam) : OpenPath(name, read_only ? O_RDONLY : O_RDWR, handle);
  Tell(seam, SeamCall::kOpen, rc == 0 ? *handle : -1, rc, planned, Named(name));
  return rc;
}

int SeamCreate(FileSeam& seam, std::string_view name, int* handle) {
  const bool planned = Count(seam, SeamCall::kCreate) != Planned::kNone;
  const int rc = planned ? PlannedError(seam) : OpenPath(name, O_RDWR | O_CREAT | O_TRUNC, handle);
  Tell(seam, SeamCall::kCreate, rc == 0 ? *handle : -1, rc, planned, Named(name));
  return rc;
}

int SeamReadAt(FileSeam& seam, int handle, uint64_t offset, void* buffer, size_t size,
               size_t* done) {
  *done = 0;
  const Planned planned = Count(seam, SeamCall::kRead);
  const int rc = planned == Planned::kError
                     ? PlannedError(seam)
                     : ReadAll(handle, offset, static_cast<uint8_t*>(buffer),
                               planned == Planned::kShort ? size / 2 : size, done);
  Tell(seam, SeamCall::kRead, handle, rc, planned != Planned::kNone,
       Transfer(offset, nullptr, size, *done));
  return rc;
}

int SeamWriteAt(FileSeam& seam, int handle, uint64_t offset, const void* buffer, size_t size,
                size_t* done) {
  *done = 0;
  const Planned planned = Count(seam, SeamCall::kWrite);
  const int rc = planned == Planned::kError
                     ? PlannedError(seam)
                     : WriteAll(handle, offset, static_cast<const uint8_t*>(buffer),
                                planned == Planned::kShort ? size / 2 : size, done);
  Tell(seam, SeamCall::kWrite, handle, rc, planned != Planned::kNone,
       Transfer(offset, buffer, size, *done));
  return rc;
}

int SeamSize(FileSeam& seam, int handle, uint64_t* size) {
  const bool planned = Count(seam, SeamCall::kSize) != Planned::kNone;
  int rc = 0;
  struct stat st {};
  if (planned) {
    rc = PlannedError(seam);
  } else if (::fstat(handle, &st) != 0) {
    rc = errno;
  } else {
    *size = static_cast<uint64_t>(st.st_size);
  }
  Tell(seam, SeamCall::kSize, handle, rc, planned);
  return rc;
}

int SeamSync(FileSeam& seam, int handle) {
  const bool planned = Count(seam, SeamCall::kSync) != Planned::kNone;
  int rc = 0;
  if (planned) {
    rc = PlannedError(seam);
  } else {
    int r;
    do {
      r = ::fsync(handle);
    } while (r != 0 && errno == EINTR);
    rc = r == 0 ? 0 : errno;
  }
  Tell(seam, SeamCall::kSync, handle, rc, planned);
  return rc;
}

int SeamClose(FileSeam& seam, int handle) {
  // A planned failure still releases the descriptor, so that tests leak none.
  const Planned planned = Count(seam, SeamCall::kClose);
  int rc = ::close(handle) == 0 ? 0 : errno;
  if (planned != Planned::kNone) rc = PlannedError(seam);
  Tell(seam, SeamCall::kClose, handle, rc, planned != Planned::kNone);
  return rc;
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

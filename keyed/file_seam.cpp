// The POSIX side of the file seam, with the call counters and the planned fault.
#include "keyed/file_seam.h"

#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "files/file_names.h"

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

// A system call made again while a signal interrupts it; 0 or its errno.
template <typename Call>
int Retried(Call call) {
  int r;
  do {
    r = call();
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

int OpenPath(std::string_view name, int flags, int* handle) {
  // The machine the programs were made for ignores letter case in file names.
  const std::string path = files::ResolveFileName(name);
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

// --- Mappings -------------------------------------------------------------------------------

// Address space mapped beyond the file's length, so that a file growing by appends is rarely
// mapped again: at least this much, and at least the file's length again.
constexpr uint64_t kMinimumMapping = uint64_t{16} << 20;

thread_local sigjmp_buf* bus_guard = nullptr;  // set only while a copy through a mapping runs
struct sigaction previous_bus_action;

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (bus_guard != nullptr) siglongjmp(*bus_guard, 1);
  // Not one of our copies: put the earlier action back; the fault repeats and meets it.
  (void)signal, (void)info, (void)context;
  sigaction(SIGBUS, &previous_bus_action, nullptr);
}

bool InstallBusGuard() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // NODEFER: leaving the handler by a jump must not leave the signal blocked.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &previous_bus_action) == 0;
  }();
  return installed;
}

// memcpy that reports a bus error instead of dying of it.
bool GuardedCopy(void* to, const void* from, size_t size) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    bus_guard = nullptr;
    return false;
  }
  bus_guard = &jump;
  // Fences keep the compiler from moving the guard's stores past the copy, which it knows
  // does not read them; the signal handler does.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  bus_guard = nullptr;
  return true;
}

SeamMapping* MappingOf(FileSeam& seam, int handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= seam.mappings.size()) return nullptr;
  SeamMapping& map = seam.mappings[static_cast<size_t>(handle)];
  return map.base != nullptr ? &map : nullptr;
}

size_t MappingLength(uint64_t size) {
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t wanted = size + std::max(size, kMinimumMapping);
  return static_cast<size_t>((wanted + page - 1) / page * page);
}

void Unmap(FileSeam& seam, int handle) {
  if (SeamMapping* map = MappingOf(seam, handle)) {
    ::munmap(map->base, map->length);
    *map = SeamMapping{};
  }
}

// Maps a newly opened file when it is a regular one; any failure leaves it unmapped.
void Map(FileSeam& seam, int handle, bool writable) {
  Unmap(seam, handle);  // a descriptor closed behind the seam's back left its mapping
  struct stat st {};
  if (!seam.map_files || ::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (!InstallBusGuard()) return;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const size_t length = MappingLength(size);
  void* base =
      ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, handle, 0);
  if (base == MAP_FAILED) return;
  if (static_cast<size_t>(handle) >= seam.mappings.size())
    seam.mappings.resize(static_cast<size_t>(handle) + 1);
  SeamMapping& map = seam.mappings[static_cast<size_t>(handle)];
  map = SeamMapping{};
  map.base = static_cast<uint8_t*>(base);
  map.length = length;
  map.size = size;
  map.writable = writable;
}

// Whether [offset, offset + size) lies inside both the file and its mapping, growing the
// mapping when the file has outgrown it.
bool Covers(SeamMapping& map, uint64_t offset, size_t size) {
  const uint64_t end = offset + size;
  if (end < offset || end > map.size) return false;
  if (end <= map.length) return true;
  const size_t length = MappingLength(map.size);
  void* base = ::mremap(map.base, map.length, length, MREMAP_MAYMOVE);
  if (base == MAP_FAILED) return false;
  map.base = static_cast<uint8_t*>(base);
  map.length = length;
  return true;
}

// --- Pages made clean by a writeback -----------------------------------------------------

constexpr uint64_t kPage = 4096;  // the unit the kernel cleans and write-protects

// Writes that go through the descriptor once the kernel is seen writing a file back (about a
// second of deletes); then the mapping is tried again.
constexpr uint32_t kDescriptorRun = 4096;
// Slow writes in a row to pages the mapping had written that show a writeback: an interrupt
// makes one slow now and then, seldom several in a row.
constexpr uint32_t kSlowInRow = 3;

// The byte of `page` in the map of pages the mapping wrote, or nullptr past the mapping.
uint8_t* WrittenOf(SeamMapping& map, uint64_t page) {
  if (page >= map.written.size()) {
    if (page >= map.length / kPage) return nullptr;
    map.written.resize(std::max<size_t>(static_cast<size_t>(page) + 1, map.written.size() * 2));
  }
  return &map.written[static_cast<size_t>(page)];
}

void MarkWritten(SeamMapping& map, uint64_t from, uint64_t to, uint8_t written) {
  for (uint64_t page = from / kPage; page <= (to - 1) / kPage; ++page)
    if (uint8_t* w = WrittenOf(map, page)) *w = written;
}

// Whether a write had better go through the descriptor: the kernel was lately seen cleaning
// the file. A page written so is no longer known writable in the mapping.
bool ThroughDescriptor(SeamMapping& map, uint64_t offset, size_t size) {
  if (map.descriptor_writes == 0) return false;
  --map.descriptor_writes;
  MarkWritten(map, offset, offset + size, 0);
  return true;
}

// After a write through the mapping that took `nanoseconds`: its pages are writable now. A
// slow one to a page the mapping had written already met a page the kernel made clean; a few
// in a row send the next writes through the descriptor.
void WroteThroughMapping(const FileSeam& seam, SeamMapping& map, uint64_t offset, size_t size,
                         uint64_t nanoseconds) {
  bool written = false;
  for (uint64_t page = offset / kPage; page <= (offset + size - 1) / kPage; ++page)
    if (uint8_t* w = WrittenOf(map, page)) {
      written |= *w != 0;
      *w = 1;
    }
  if (!written) return;
  map.slow_writes = nanoseconds > seam.fault_nanoseconds ? map.slow_writes + 1 : 0;
  if (map.slow_writes >= kSlowInRow) {
    map.slow_writes = 0;
    map.descriptor_writes = kDescriptorRun;
  }
}

uint64_t Nanoseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A long run just written past the file's old end (a spill of appended records or pages) is
// mapped writable at once, a large page of the file at a time: a later write of a record there
// through the mapping (an erase, a rewrite) then costs no fault of its own, which the file
// system makes dear. The pages are dirty already; their bytes do not change. A system
// without the advice simply leaves the faults for later.
constexpr uint64_t kWritableRun = uint64_t{64} << 10;
void MakeWritable(SeamMapping& map, uint64_t from, uint64_t to) {
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  from = (from + page - 1) / page * page;
  to = to / page * page;
  if (to < from + kWritableRun || !Covers(map, from, static_cast<size_t>(to - from))) return;
  if (::madvise(map.base + from, static_cast<size_t>(to - from), MADV_POPULATE_WRITE) != 0) return;
  MarkWritten(map, from, to, 1);
}

// After a bus error the file is shorter than the seam thought: learn its real length.
void Relearn(SeamMapping& map, int handle) {
  struct stat st {};
  map.size = ::fstat(handle, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

int MappedRead(FileSeam& seam, int handle, uint64_t offset, uint8_t* bytes, size_t size,
               size_t* done) {
  SeamMapping* map = MappingOf(seam, handle);
  if (map != nullptr && Covers(*map, offset, size)) {
    if (GuardedCopy(bytes, map->base + offset, size)) {
      *done = size;
      return 0;
    }
    Relearn(*map, handle);
  }
  ++seam.kernel_transfers;
  return ReadAll(handle, offset, bytes, size, done);
}

int MappedWrite(FileSeam& seam, int handle, uint64_t offset, const uint8_t* bytes, size_t size,
                size_t* done) {
  SeamMapping* map = MappingOf(seam, handle);
  if (map != nullptr && map->writable && Covers(*map, offset, size) &&
      !(size > 0 && ThroughDescriptor(*map, offset, size))) {
    const uint64_t start = Nanoseconds();
    if (GuardedCopy(map->base + offset, bytes, size)) {
      if (size > 0) WroteThroughMapping(seam, *map, offset, size, Nanoseconds() - start);
      *done = size;
      return 0;
    }
    Relearn(*map, handle);
  }
  ++seam.kernel_transfers;
  const int rc = WriteAll(handle, offset, bytes, size, done);
  if (map != nullptr && *done > 0) {
    const uint64_t old_end = map->size;
    map->size = std::max(map->size, offset + *done);
    if (map->writable && offset + *done > old_end)
      MakeWritable(*map, std::max(old_end, offset), offset + *done);
  }
  return rc;
}

}  // namespace

int SeamOpen(FileSeam& seam, std::string_view name, bool read_only, int* handle) {
  const bool planned = Count(seam, SeamCall::kOpen) != Planned::kNone;
  const int rc =
      planned ? PlannedError(seam) : OpenPath(name, read_only ? O_RDONLY : O_RDWR, handle);
  if (rc == 0) Map(seam, *handle, !read_only);
  Tell(seam, SeamCall::kOpen, rc == 0 ? *handle : -1, rc, planned, Named(name));
  return rc;
}

int SeamCreate(FileSeam& seam, std::string_view name, int* handle) {
  const bool planned = Count(seam, SeamCall::kCreate) != Planned::kNone;
  const int rc = planned ? PlannedError(seam) : OpenPath(name, O_RDWR | O_CREAT | O_TRUNC, handle);
  if (rc == 0) Map(seam, *handle, true);
  Tell(seam, SeamCall::kCreate, rc == 0 ? *handle : -1, rc, planned, Named(name));
  return rc;
}

int SeamOpenDirect(FileSeam& seam, std::string_view name, int* handle) {
  const bool planned = Count(seam, SeamCall::kOpen) != Planned::kNone;
  const int rc = planned ? PlannedError(seam) : OpenPath(name, O_RDWR | O_DIRECT, handle);
  if (rc == 0) Unmap(seam, *handle);  // a descriptor closed behind the seam's back left one
  Tell(seam, SeamCall::kOpen, rc == 0 ? *handle : -1, rc, planned, Named(name));
  return rc;
}

int SeamReadAt(FileSeam& seam, int handle, uint64_t offset, void* buffer, size_t size,
               size_t* done) {
  *done = 0;
  const Planned planned = Count(seam, SeamCall::kRead);
  const int rc = planned == Planned::kError
                     ? PlannedError(seam)
                     : MappedRead(seam, handle, offset, static_cast<uint8_t*>(buffer),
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
                     : MappedWrite(seam, handle, offset, static_cast<const uint8_t*>(buffer),
                                   planned == Planned::kShort ? size / 2 : size, done);
  Tell(seam, SeamCall::kWrite, handle, rc, planned != Planned::kNone,
       Transfer(offset, buffer, size, *done));
  return rc;
}

int SeamWriteAroundCache(FileSeam& seam, int handle, uint64_t offset, const void* buffer,
                         size_t size, size_t* done) {
  *done = 0;
  const Planned planned = Count(seam, SeamCall::kWrite);
  int rc = 0;
  if (planned == Planned::kError) {
    rc = PlannedError(seam);
  } else if (MappingOf(seam, handle) != nullptr) {
    rc = EINVAL;  // a mapped file's pages would hide the write
  } else {
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_DIRECT) != 0) {
      rc = errno;
    } else {
      ++seam.kernel_transfers;
      // A planned short write keeps to whole blocks, as such a write must.
      const size_t asked =
          planned == Planned::kShort ? size / 2 / kSeamDirectBlock * kSeamDirectBlock : size;
      rc = WriteAll(handle, offset, static_cast<const uint8_t*>(buffer), asked, done);
      if (::fcntl(handle, F_SETFL, flags) != 0 && rc == 0) rc = errno;
    }
  }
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
    if (SeamMapping* map = MappingOf(seam, handle)) map->size = *size;
  }
  Tell(seam, SeamCall::kSize, handle, rc, planned);
  return rc;
}

int SeamSync(FileSeam& seam, int handle) {
  const bool planned = Count(seam, SeamCall::kSync) != Planned::kNone;
  const int rc = planned ? PlannedError(seam) : Retried([handle] { return ::fsync(handle); });
  Tell(seam, SeamCall::kSync, handle, rc, planned);
  return rc;
}

int SeamSyncData(FileSeam& seam, int handle) {
  const bool planned = Count(seam, SeamCall::kSync) != Planned::kNone;
  const int rc = planned ? PlannedError(seam) : Retried([handle] { return ::fdatasync(handle); });
  Tell(seam, SeamCall::kSync, handle, rc, planned);
  return rc;
}

void SeamStartWriteback(FileSeam& seam, int handle) {
  (void)seam;
  ::sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void SeamStartWritebackRange(FileSeam& seam, int handle, uint64_t offset, uint64_t size) {
  (void)seam;
  if (size == 0) return;  // to the system, a size of 0 means the whole file from `offset`
  ::sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(size),
                    SYNC_FILE_RANGE_WRITE);
}

int SeamClose(FileSeam& seam, int handle) {
  // A planned failure still releases the descriptor, so that tests leak none.
  const Planned planned = Count(seam, SeamCall::kClose);
  Unmap(seam, handle);
  int rc = ::close(handle) == 0 ? 0 : errno;
  if (planned != Planned::kNone) rc = PlannedError(seam);
  Tell(seam, SeamCall::kClose, handle, rc, planned != Planned::kNone);
  return rc;
}

int SeamTruncate(FileSeam& seam, int handle, uint64_t size) {
  const bool planned = Count(seam, SeamCall::kTruncate) != Planned::kNone;
  const int rc =
      planned ? PlannedError(seam)
              : Retried([handle, size] { return ::ftruncate(handle, static_cast<off_t>(size)); });
  if (rc == 0 && !planned) {
    if (SeamMapping* map = MappingOf(seam, handle)) map->size = size;
  }
  SeamEvent event;
  event.size = static_cast<size_t>(size);
  Tell(seam, SeamCall::kTruncate, handle, rc, planned, event);
  return rc;
}

uint64_t SeamCallCount(const FileSeam& seam, SeamCall call) {
  return seam.calls[static_cast<int>(call)];
}

uint64_t SeamKernelCalls(const FileSeam& seam) {
  return SeamTotalCalls(seam) - SeamCallCount(seam, SeamCall::kRead) -
         SeamCallCount(seam, SeamCall::kWrite) + seam.kernel_transfers;
}

uint64_t SeamTotalCalls(const FileSeam& seam) {
  uint64_t total = 0;
  for (uint64_t n : seam.calls) total += n;
  return total;
}

}  // namespace keyed

// The one way the keyed-file layer reaches files: open, create, read at, write at, size, sync,
// close, on POSIX descriptors. Every call is counted, and a test can make the nth call of a
// kind fail (once or from then on) with an error number or a short transfer, so that every
// fault path of the layer can be reached without a broken disk.
//
// Each open regular file is also mapped into memory (shared, so the mapping and the
// descriptor see the same bytes), and a read or write that lies wholly inside the file is a
// copy to or from the mapping rather than a system call; one that reaches past the end the
// seam knows, and every transfer on a file that cannot be mapped, goes to the kernel.
// Once the kernel writes a file back, its pages are clean and the next store to each faults
// (the file system marks the page dirty again), which costs about three writes through the
// descriptor. So the seam keeps, page by page, whether the mapping wrote it, and times each
// write through the mapping: several slow ones in a row to pages it had written show the
// kernel cleaning the file, and the next few thousand writes to it go through the descriptor
// (a system call each, no fault); then the mapping is tried again. Either way the file gets
// the same bytes at the same moment. A bus
// error during a copy (the file shrunk under us by someone else, or a disk error) is caught
// and the transfer made again through the kernel, which reports what really happened, so
// the mapping changes no result; the first mapping installs the process's SIGBUS handler for
// that, which hands any other bus error back to the action it found. (Inside a file's last page of
// memory a shortening cannot be seen: there reads give zeros and writes are lost. A file cut short
// under a running program is someone else's doing, not a case the layer guards.) The sync still
// makes every copied byte durable: fsync writes back the pages of the mapping too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace keyed {

enum class SeamCall { kOpen, kCreate, kRead, kWrite, kSize, kSync, kClose, kTruncate, kCount };

struct SeamFault {
  SeamCall call = SeamCall::kCount;  // kCount: no fault planned
  uint64_t nth = 0;                  // the 1-based count of that kind of call that fails
  bool persistent = false;           // every later call of that kind fails too
  int error = 0;                     // errno to report (0: EIO); unused with `short_transfer`
  bool short_transfer = false;       // read or write moves half the bytes and reports success
};
// A failing call does nothing and returns the error, except SeamClose, which still releases
// the descriptor. A short transfer only applies to reads and writes; other calls fail instead.

// One call as an observer sees it, after it was made: for tests that follow what reached the
// files (what was written after a fault, which writes a sync made durable).
struct SeamEvent {
  SeamCall call = SeamCall::kCount;
  int handle = -1;              // the descriptor; open and create: the new one (-1 when failed)
  std::string_view name;        // open and create: the name as given
  uint64_t offset = 0;          // reads and writes
  const void* bytes = nullptr;  // writes: the bytes asked to be written
  size_t size = 0;              // reads and writes: bytes asked; truncate: the new length
  size_t done = 0;              // reads and writes: bytes moved
  int result = 0;               // 0 or the errno value returned
  bool planned = false;         // the planned fault struck this call
};

// The mapping of one open file.
struct SeamMapping {
  uint8_t* base = nullptr;  // nullptr: not mapped, every transfer goes to the kernel
  size_t length = 0;        // bytes of address space mapped; may reach past the end
  uint64_t size = 0;        // the file's length as far as the seam knows
  bool writable = false;
  // By page of the file, as far as writes have reached: 1 where the mapping wrote the page
  // (or made it writable) since the descriptor last did.
  std::vector<uint8_t> written;
  uint32_t slow_writes = 0;        // slow writes in a row to such pages
  uint32_t descriptor_writes = 0;  // writes still to go through the descriptor
};

struct FileSeam {
  uint64_t calls[static_cast<int>(SeamCall::kCount)] = {};  // calls so far, by kind
  SeamFault fault;
  bool fault_hit = false;                          // the planned fault has happened at least once
  std::function<void(const SeamEvent&)> observer;  // optional; told of every call
  bool map_files = true;                           // false: files opened from now on are not mapped
  uint64_t kernel_transfers = 0;                   // reads and writes that went to the kernel
  // A write through a mapping that takes longer than this met a page the kernel had made clean
  // (or the thread was preempted, which only costs needless writes through the descriptor).
  // Such a fault takes 5 to 16 us here; a copy of a few KiB that misses the processor's cache
  // on a loaded machine takes up to a few us, and must not count.
  uint64_t fault_nanoseconds = 6000;
  std::vector<SeamMapping> mappings;               // by descriptor
};

// Each returns 0 on success or an errno value. `done` receives the bytes moved: a read that
// meets the end of the file returns 0 with fewer bytes than asked. Names are resolved without
// regard to letter case (files::ResolveFileName). Handles are POSIX descriptors.
int SeamOpen(FileSeam& seam, std::string_view name, bool read_only, int* handle);
int SeamCreate(FileSeam& seam, std::string_view name, int* handle);  // truncates
// Opens an existing file for writing around the system's cache (O_DIRECT), never mapped, counted
// and planned as an open: a write on the handle goes to the device as it is, its offset, its
// size and the buffer's address whole multiples of kSeamDirectBlock; a sync of the file then
// only flushes the device. Reads see what such writes wrote through any handle of the file.
// EINVAL where the file system does not allow it.
constexpr size_t kSeamDirectBlock = 4096;
int SeamOpenDirect(FileSeam& seam, std::string_view name, int* handle);
int SeamReadAt(FileSeam& seam, int handle, uint64_t offset, void* buffer, size_t size,
               size_t* done);
int SeamWriteAt(FileSeam& seam, int handle, uint64_t offset, const void* buffer, size_t size,
                size_t* done);
// As SeamWriteAt, counted and planned as a write, but around the system's cache: O_DIRECT is
// set on the descriptor for this one write, so its offset, size and the buffer's address must
// be whole multiples of kSeamDirectBlock. For a file the seam does not map (EINVAL for one it
// does); EINVAL too where the file system refuses it, nothing written.
int SeamWriteAroundCache(FileSeam& seam, int handle, uint64_t offset, const void* buffer,
                         size_t size, size_t* done);
int SeamSize(FileSeam& seam, int handle, uint64_t* size);
int SeamSync(FileSeam& seam, int handle);
// As SeamSync (and counted as one), but the file's data and length only, not its times
// (fdatasync): what a file rewritten in place needs.
int SeamSyncData(FileSeam& seam, int handle);
// Starts writing the file's dirty pages back without waiting for them, so that the syncs of
// several files that follow overlap their writes on the device rather than taking turns. Only
// a hint: it makes nothing durable, is neither counted nor planned, and a failure is ignored
// (the sync that follows reports what matters).
void SeamStartWriteback(FileSeam& seam, int handle);
// The same for the bytes [offset, offset + size) of the file only: pages nothing will write
// again soon can be on their way to the disk while the caller still works on others. A size
// of 0 starts nothing.
void SeamStartWritebackRange(FileSeam& seam, int handle, uint64_t offset, uint64_t size);
int SeamClose(FileSeam& seam, int handle);
// Sets the file's length to `size` (cut back, or grown with zeros); not durable until a sync.
int SeamTruncate(FileSeam& seam, int handle, uint64_t size);

uint64_t SeamCallCount(const FileSeam& seam, SeamCall call);
// Seam calls that reached the kernel: all but the reads and writes a mapping served.
uint64_t SeamKernelCalls(const FileSeam& seam);
uint64_t SeamTotalCalls(const FileSeam& seam);

}  // namespace keyed

// The keyed-file layer: fixed-length record files and B-tree index files, a page cache shared
// by every open index, and the fatal-error report's file. The layer draws nothing and uses
// nothing above it (only files/ for file names): how a fatal error is shown is the program's,
// handed in as a FatalReporter.
//
// Record file (".DAT", and every index file underneath), R bytes a record, record n at n*R.
// All integers little-endian, signed ones two's complement, whatever the host.
//
//   Header record (record 0), R bytes:
//   | offset | width     | field             | meaning                                         |
//   |--------|-----------|-------------------|-------------------------------------------------|
//   | 0      | 4, signed | first free record | head of the free chain (last erased), -1: none  |
//   | 4      | 4, signed | free record count | erased records on the chain                     |
//   | 8      | 4, signed | root page         | index files only; 0 in a record file            |
//   | 12     | 2, uns.   | record size       | R                                               |
//   | 14     | R - 14    | filler            | zero bytes                                      |
//
//   Data record: bytes 0-3 the record prefix (the caller's), bytes 4..R-1 the caller's fields.
//   Erased record: bytes 0-3 the next erased record (-1 ends the chain); the rest zeros. The
//   free chain is a stack: the header names the last record erased, each erased record the
//   one erased before it.
//   The record count is the file length div R, read at open and then kept in memory.
//
// Index file: a record file with R = P = 5 + 50 * (K + 9), K the key length (1..40).
//   Page record (pages numbered from 1):
//   | 0 | 1, uns.   | item count     | 1..50                                              |
//   | 1 | 4, signed | leftmost child | page of the entries below item 1; 0 in a leaf      |
//   | 5 | 50*(K+9)  | item slots     | slot i at 5 + (i - 1) * (K + 9)                    |
//   Item slot: | 0 | 4 | record number | 4 | 4 | right child (0 in a leaf) | 8 | 1 | key length L |
//              | 9 | K | key bytes (the first L count) |
//   Slots beyond the item count and key bytes beyond L are written as zeros; an erased page
//   is an erased record.
//   B-tree of order 25: every page but the root holds 25..50 items, every leaf at one depth.
//   Entries are ordered by key (unsigned bytes, a proper prefix first), then, where duplicates
//   are allowed, by record number (signed). The tree grows as deep as it needs to.
//
// Read-only files: a record file or index file opened with OpenMode::kReadOnly is opened
// without write access (a file the user may only read serves) and is never written: a close
// or flush of it writes and syncs nothing, and any operation that would change it (append,
// erase, write, insert, remove, build) is fatal kErrorReadOnly before anything changes.
//
// Failures: opening and creating a record file, and opening an index file, are soft (they set
// StatusOk false); a closed handle keeps the name given, so that a later fatal error on it
// (103) names the file. Every other failure is fatal (FatalError): the kit halts, writes
// "KEYFILE.ERR" and hands the error to the program's reporter, which shows it (the programs'
// box, key wait and end of the program are forms/fatal_report.h's). From then on the kit is
// halted: every operation returns at once with StatusOk false, without touching a file, and
// look-ups answer false. Nothing cached (header fields, changed pages) is written after a
// fatal error.
//
// Bytes read from disk are checked before they are used: a page that breaks the format (item
// count 0 or above 50, a key longer than K, a child outside the file, a leaf mixed with an
// inner page), a descent that meets a page twice, a root or free-chain link outside the file
// all end in fatal error 1006 naming the file and the page or record.
//
// With a write-ahead log (keyed/log.h, opened by LogOpen) the files the kit opens for writing
// are logged: their changes stay pending until a commit, which DataFlush, IndexFlush and
// FlushTogether make through the log (one sync for every logged file at once), and a create
// cuts the file only at that commit. Without one, every flush syncs its own file, as here.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "keyed/file_seam.h"

namespace keyed {

constexpr int kMinRecordSize = 14;
constexpr int kMaxRecordSize = 900;
constexpr int kMaxKeyLength = 40;
constexpr int kPageItems = 50;
constexpr int kMinPageItems = 25;
// The page cache starts with kPageCacheSize buffers, allocated at start with the working
// buffer, and grows as the open indexes need more, a block of buffers at a time, up to
// kPageCacheLimit (about 53 MB); past the limit, or when the system gives no more memory, the
// least recently used page leaves. Memory thus follows the pages in use, never the files.
constexpr int kPageCacheSize = 26;
constexpr int kPageCacheLimit = 16384;
constexpr int kWorkBufferSize = 2464;  // the largest page: 5 + 50 * (40 + 9) rounded up
constexpr int kMaxNameLength = 66;     // a file name is used up to this many characters

// Error numbers of the fatal-error report. Other numbers are operating-system error numbers
// of a failed create, open, position, close or commit, or 103 when the file is not open; a
// read or write that fails is 100 or 101 whatever the system's reason (a full disk is 101).
constexpr int kErrorShortRead = 100;
constexpr int kErrorShortWrite = 101;
constexpr int kErrorNotOpen = 103;
// A change asked of a file opened read-only: the number the system gives a write through a
// descriptor opened for reading only (EBADF, 9), which is what such a write would have met.
constexpr int kErrorReadOnly = EBADF;
constexpr int kErrorRecordTooBig = 1000;
constexpr int kErrorRecordTooSmall = 1001;
constexpr int kErrorKeyTooLong = 1002;
constexpr int kErrorRecordSizeDiffers = 1003;
constexpr int kErrorPageSizeDiffers = 1004;
constexpr int kErrorNoMemory = 1005;
constexpr int kErrorDamagedPage = 1006;  // a page or link that breaks the format: never trusted
// A program's log that is not to be applied: the start ends with nothing of it applied and no
// file created, written or cut.
constexpr int kErrorNotALog = 1007;        // the log's name holds a file that is not a log
constexpr int kErrorForeignLog = 1008;     // it names a file that is not one of the program's
constexpr int kErrorDamagedLog = 1009;     // changed after it was synced, not torn by a crash
constexpr int kErrorLogWithoutFiles = 1010;  // its files are no longer there

constexpr int PageSize(int key_length) {
  return 5 + kPageItems * (key_length + 9);
}

// How DataOpen and IndexOpen open a file.
enum class OpenMode {
  kReadWrite,  // read and changed; the header and pages written back on flush and close
  kReadOnly,   // only read: opened without write access, never written, a change is fatal
};

// An open record file. Callers own it and never look inside.
//
// The bookkeeping of the header and the free chain holds these invariants between calls
// (each operation that breaks one for a moment restores it before it returns):
//   1. first_free, free_count and root are the header as it is to be: first_free is the head
//      of the free chain that the slots in the file link (-1: none); free_count is the count
//      read at open, plus every erasure, less every reuse since.
//   2. header_stored: record 0 in the file holds stored_first_free, stored_free_count,
//      stored_root, the record size and zero filler (a read-only file's header counts as
//      stored as it is). Only then may a flush or close skip the header; it is written back
//      when the working copy differs from the stored one. A write of record 0 clears it
//      before it starts, so a failed write leaves it clear.
//   3. known_free = k[0..n-1], free_base: slots this handle erased, oldest first, whose links
//      it wrote: slot k[i] links k[i-1], slot k[0] links free_base. So when first_free is
//      k[n-1], the chain runs k[n-1] .. k[0], free_base, and taking its head reads nothing.
//      Anything that may overwrite a link (DataWrite, a link read from the file) forgets
//      them all (n 0, free_base -1); past a bound the oldest half is forgotten.
//   4. changed: something reached the file since its last commit; the next flush syncs it.
//      It is set before a write is tried, since even a failed write may have reached it.
struct DataFile {
  int handle = -1;   // seam handle; -1 while closed
  std::string name;  // as given at open or create, cut to 66 characters (the report names it);
                     // a closed handle keeps the name of its last open, failed ones included
  uint16_t record_size = 0;
  bool read_only = false;   // opened with OpenMode::kReadOnly; false while closed
  int32_t first_free = -1;  // working copy of the header, written back on flush and close
  int32_t free_count = 0;
  int32_t root = 0;
  int32_t record_count = 0;  // slots, header included
  // Since the last commit: whether anything reached the file (the next flush syncs it once),
  // and whether the header on disk is known to hold the stored_ fields and zero filler (the
  // header is written back only when the working copy differs from it).
  bool changed = false;
  bool header_stored = false;
  int32_t stored_first_free = -1;
  int32_t stored_free_count = 0;
  int32_t stored_root = 0;
  // The numbers this handle put on the free chain, the head last: each one's link is the one
  // below it, the lowest one's `free_base`. Taking a slot off the chain then needs no read.
  // Bounded; a DataWrite forgets it all, since it may overwrite a link.
  std::vector<int32_t> known_free;
  int32_t free_base = -1;
};

// One level of an index's current position: a page and an item index, 0 before item 1. On
// the levels above the deepest, the item index also names the child the path goes down
// through (0 the leftmost child, i the right child of item i).
struct PathLevel {
  int32_t page = 0;
  int item = 0;
};

// An open index file and its current position (empty path: no position). Callers own it and
// never look inside. While it is open its pages may sit in the kit's page cache (written back
// later through its descriptor), so an open index must be closed before it is dropped, and
// closed or flushed before the kit is released.
struct IndexFile {
  DataFile pages;
  uint8_t key_length = 0;
  bool duplicates = true;
  int32_t root = 0;  // the tree's root page, 0 when empty; reaches the header on flush/close
  std::vector<PathLevel> path;
  int id = 0;  // tells this index's pages apart in the shared page cache; 0 while closed;
               // a new one at every create and open
};

// --- The fatal-error report ----------------------------------------------------------------

// The advice that follows the error number in "KEYFILE.ERR" and in the programs' box.
constexpr std::string_view kFatalAdvice = "Run keycheck on the file for debugging info.";
// The advice for error number `error`: what the user can do about a log that is refused (at
// most 60 characters, so that the box holds it after the number), else kFatalAdvice.
std::string_view FatalAdvice(int error);

// What became of "KEYFILE.ERR".
enum class ErrorFileOutcome {
  kWritten,
  kNotCreated,  // it could not be made under its name
  kNotWhole,    // it could not be written whole (a full disk); an earlier report stays
};

// The time "KEYFILE.ERR" gives.
struct ReportTime {
  int year = 1994, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// A fatal error as the kit hands it over, after it has halted and written "KEYFILE.ERR".
struct FatalReport {
  int error = 0;
  std::string_view file;  // the file's name as given; empty for 1005, which concerns no file
  int32_t record = 0;
  ErrorFileOutcome error_file = ErrorFileOutcome::kWritten;
};

// How a program shows a fatal error; each part may be left empty. In order: `alert` (before
// the report file is written: the programs' tone), `clock` (the time the file gives; empty:
// the local time), `show` (after: the programs' box, key wait and end of the program). A kit
// without a reporter only halts and writes the file, as a tool wants.
struct FatalReporter {
  std::function<void()> alert;
  std::function<ReportTime()> clock;
  std::function<void(const FatalReport&)> show;
};

struct PageCache;  // keyed/page_cache.h
struct PageCacheDeleter {
  void operator()(PageCache* cache) const;
};
struct Log;  // keyed/log.h
struct LogDeleter {
  void operator()(Log* log) const;
};

// The layer's state for one program: the result flag, the shared page cache and working
// buffer, the file seam, and the reporter a fatal error goes to. A fresh Kit and a KitInit
// start a fresh program.
struct Kit {
  bool StatusOk = true;  // the one result flag of every keyed-file operation
  FatalReporter reporter;
  FileSeam seam;
  std::unique_ptr<PageCache, PageCacheDeleter> cache;  // the page buffers, the working buffer
  int next_index_id = 1;  // never handed out twice: no closed index's page passes for another's
  bool halted = false;    // a fatal error was reported; nothing more is done
  int last_error = 0;     // number of the last fatal error, 0 when none
  int open_error = 0;     // the system's number of the last open or create that failed
  std::unique_ptr<Log, LogDeleter> log;  // the write-ahead log (keyed/log.h); null: none
};

// Sets up `kit` for a program whose fatal errors go to `reporter` (whatever it refers to must
// outlive the kit's use): allocates the page cache and the working buffer in one block, once.
// When that memory cannot be had it reports fatal error 1005 (and the kit is halted). A kit
// that is initialised again starts afresh: the old cache is dropped unwritten.
void KitInit(Kit& kit, FatalReporter reporter = {});
// Frees the cache and the working buffer without writing anything: close or flush the open
// indexes first. The kit can be initialised again afterwards.
void KitRelease(Kit& kit);
// Caps the page cache at `pages` buffers (at least 4, at most kPageCacheLimit), from now on;
// buffers past the cap are given up, the changed ones written back first. False after a
// fatal error. For tests that reach eviction with few pages, and for tight memory.
bool KitLimitPageCache(Kit& kit, int pages);

// --- Record files ----------------------------------------------------------------------------
// A record is a caller buffer of exactly R bytes. Record numbers name slots 1..DataLength-1.

// Creates (or truncates) the file `name` and writes a fresh header: first free -1, free count
// 0, root 0, record size R; the record count becomes 1. StatusOk false when the file cannot
// be created (the handle is left as it was, except that a closed one takes the name for the
// report); true otherwise. R above 900 is fatal 1000, below
// 14 fatal 1001, both after the file has been created. An open `file` is given up first,
// without its header being written.
void DataCreate(Kit& kit, DataFile& file, std::string_view name, uint16_t record_size);
// Opens the existing file `name` for reading and writing (kReadOnly: for reading only) and
// reads its header; the record count is the file length div R. StatusOk false when the file
// cannot be opened (the handle is left as it was, except that a closed one takes the name,
// so that a later fatal 103 on it names the file); true otherwise. Fatal: R above 900
// (1000), below 14 (1001), a header that cannot be read (100, record 0), a stored record size
// other than R (1003). A read-only file's header is taken as it is and never written back.
void DataOpen(Kit& kit, DataFile& file, std::string_view name, uint16_t record_size,
              OpenMode mode = OpenMode::kReadWrite);
// Writes the header back when its fields differ from those on disk (a file opened and closed
// without a change is not written), then closes the file; the handle is closed afterwards
// (record count 0). A closed handle is fatal 103.
void DataClose(Kit& kit, DataFile& file);
// Writes the header back when it differs from the one on disk, then commits the file to the
// disk (fsync) when anything reached it since the last commit (create included); it stays
// open. A file unchanged since its last commit is neither written nor synced. A closed handle
// is fatal 103.
void DataFlush(Kit& kit, DataFile& file);
// Stores `record` in the last erased slot, else in a new slot at the end, writes it at once,
// and returns its number in `record_number`. The header reaches the disk on flush or close:
// under a log the commit makes both one unit; without one, a program ended between the two
// may leave the header naming a reused slot as free.
void DataAppend(Kit& kit, DataFile& file, int32_t& record_number, const void* record);
// Puts slot `record_number` on the free chain (its bytes 0-3 name the previous head, the rest
// becomes zeros). Does not check that the slot is live: erasing twice corrupts the chain. A
// number outside 1..DataLength-1 (only a damaged index gives one) is fatal 1006, naming the
// file and the number, before anything is written.
void DataErase(Kit& kit, DataFile& file, int32_t record_number);
// Reads slot `record_number` whole into `record`; a slot beyond the end is fatal 100.
void DataRead(Kit& kit, DataFile& file, int32_t record_number, void* record);
// Overwrites slot `record_number` with `record`. A number outside 1..DataLength-1 (the header,
// or past the end) is fatal 1006, naming the file and the number, before anything is written.
void DataWrite(Kit& kit, DataFile& file, int32_t record_number, const void* record);
// The record count, header included: 1 on a fresh file; 0 when closed or halted.
int32_t DataLength(Kit& kit, DataFile& file);

// --- Index files -----------------------------------------------------------------------------
// Keys are byte strings; every operation given a key first cuts the caller's variable to K.
// After a found or stepped entry `key` holds its key and `record_number` its record number;
// when an operation answers false it leaves them as they were unless said otherwise. A closed
// index (never opened, failed to open, or closed) behaves as an empty one: look-ups and steps
// answer false and leave the variables untouched; inserting into it is fatal 103.

// Creates (or truncates) the index file with page size PageSize(K) and an empty tree (root
// 0); StatusOk true, position cleared. A file that cannot be created is fatal with the
// operating system's error number; K above 40 is fatal 1002 after the file was created. An
// open `index` is started afresh: its cached pages are dropped unwritten and its old file is
// given up, so nothing of the old tree reaches the new file.
void IndexCreate(Kit& kit, IndexFile& index, std::string_view name, uint8_t key_length,
                 bool duplicates);
// Opens an existing index file (kReadOnly: for reading only) and reads its header; position
// cleared. StatusOk false when the file cannot be opened (nothing else happens, except that a
// closed index takes the name, so that a later fatal 103 on it names the file); true
// otherwise. Fatal: K above 40 (1002), a stored page size other than PageSize(K) (1004), a
// root outside the file (1006).
void IndexOpen(Kit& kit, IndexFile& index, std::string_view name, uint8_t key_length,
               bool duplicates, OpenMode mode = OpenMode::kReadWrite);
// Writes every changed page of the index back, stores the root in the header, writes the
// header when it differs from the one on disk and closes the file; its pages leave the
// cache. A closed index is fatal 103.
void IndexClose(Kit& kit, IndexFile& index);
// Writes back as IndexClose, then commits the file (fsync) when anything reached it since the
// last commit, and keeps it open; the position is kept. An index unchanged since its last
// commit is neither written nor synced. Its pages stay in the cache as clean copies, so the
// next look-up finds them without a read.
void IndexFlush(Kit& kit, IndexFile& index);
// Adds the entry (key, record_number). StatusOk false when an equal entry exists (same key
// and record number with duplicates, same key without) and nothing changes. Position cleared.
void IndexInsert(Kit& kit, IndexFile& index, int32_t record_number, std::string& key);
// Removes the equal entry; without duplicates `record_number` receives its record number.
// StatusOk false when there is none. Position cleared.
void IndexRemove(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key);
// With duplicates: finds the entry of `key` with the smallest record number; on failure the
// position stays on the next greater entry, whose key and record number the variables then
// hold, or is cleared (variables untouched) when there is none. Without duplicates: finds
// the key's entry; on failure the position is on the greatest smaller entry, or cleared.
void IndexFindExact(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key);
// Finds the first entry not smaller than `key` (with duplicates: than (key, 0)); the
// position is on it. StatusOk false and position cleared when there is none.
void IndexFindAtLeast(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key);
// Moves to the next entry in entry order; from a cleared position the first entry. Past the
// last entry it answers false and clears the position.
void IndexStepNext(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key);
// Moves to the previous entry; from a cleared position the last entry. Before the first it
// answers false and clears the position.
void IndexStepPrev(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key);

// --- Fatal errors ----------------------------------------------------------------------------

// The fatal-error report: the kit halts (StatusOk false), the reporter's alert, "KEYFILE.ERR"
// in the current directory (naming `file` and `record`; `file` empty for 1005, which
// concerns no file), then the reporter's show with what became of the file. A kit that is
// already halted reports nothing more. The report file is written directly, not through the
// seam, so a fault planned for the layer's own files never hides the report. It replaces an
// earlier one by a rename (a symbolic link of that name is replaced, never written through);
// every write and the close are checked.
//
// KEYFILE.ERR, text with CR LF line ends:
//   "Keyed File Fatal Error generated at  " h ":" m ":" s " " month "/" day "/" year
//   ""
//   "Error " N ": " FatalAdvice(N)
//   ""
//   "File: " name        (not for 1005)
//   "Record: " number    (not for 1005)
void FatalError(Kit& kit, int error, std::string_view file, int32_t record);

// Gives up the command running, as a program ended there would: the kit halts as after a fatal
// error (a close then only releases the descriptor), with no report (last_error kept). With a
// log nothing of the command reaches the files: the next LogOpen puts them back as its last
// commit left them. For a tool that refuses its input halfway through writing it.
void KitGiveUp(Kit& kit);

}  // namespace keyed

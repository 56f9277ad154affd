// Files opened read-only: opened without write access, read and looked up as ever, never
// written (their closing included), and every change refused by a fatal error. And handles
// whose open failed: the later report of 103 names the file.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "keyed/bulk_build.h"
#include "keyed/keyed.h"
#include "keyed_test_support.h"

namespace {

// The fixture builds a record file and its index, gives them a known state and snapshots both.
// Each test then opens handles, works through the kit and compares the seam's write and sync
// counts, the bytes and the times with that starting point. The two table-driven tests restart the
// kit before each case, because the error a case provokes would otherwise carry into the next, and
// because the counts must cover that case alone.
constexpr char kData[] = "GLYPH.DAT";
constexpr char kIndex[] = "GLYPH.I3";
constexpr uint16_t kRecordSize = 50;
constexpr uint8_t kKeyLength = 10;
constexpr int kRecords = 3000;  // enough pages that the look-ups cycle the 26-page cache
constexpr int32_t kErased = 7;
constexpr time_t kOldTime = 978307200;  // 2001-01-01: any write would move the time

// The filler is the number modulo 251, so it always fits a byte: record 1500 is filled with 245
// and record 3000 with 239. The four records the look-up test reads therefore differ from one
// another, and a read of the wrong one shows.
std::vector<uint8_t> RecordOf(int n) {
  std::vector<uint8_t> record(kRecordSize, static_cast<uint8_t>(n % 251));
  record[0] = record[1] = record[2] = record[3] = 0;
  return record;
}

// Adding 100000 keeps the digits at six, so the keys sort as the numbers do: 1 gives K100001 and
// 3000 gives K103000, each padded with three spaces to the key length. The tests rely on this
// order when they expect record 1 first and record 3000 last.
std::string KeyOf(int n) {
  std::string key = "K" + std::to_string(100000 + n);
  key.resize(kKeyLength, ' ');
  return key;
}

// A file's bytes and modification time.
struct Snapshot {
  std::vector<uint8_t> bytes;
  int64_t mtime_ns = 0;
  // Both members count: a rewrite that puts back the same bytes still differs by its time.
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
Snapshot Take(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(stat(name.c_str(), &st), 0) << name;
  return {keyed_test::ReadBytes(name),
          int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// F_GETFL returns status flags as well, so the mask leaves only the access mode. A closed
// descriptor gives -1, which after masking equals neither O_RDONLY nor O_RDWR, so the comparison
// fails as it should.
int AccessMode(int handle) {
  return fcntl(handle, F_GETFL) & O_ACCMODE;
}

class ReadOnlyTest : public keyed_test::KitTest {
 protected:
  // "GLYPH.DAT" with kRecords records, record kErased erased, and a header whose filler holds a
  // byte the layer would not write; "GLYPH.I3" with a key for every live record. Then a fresh
  // program (the seam counters at 0) and both files dated back.
  ReadOnlyTest() {
    keyed::DataCreate(kit, data, kData, kRecordSize);
    keyed::IndexCreate(kit, index, kIndex, kKeyLength, true);
    for (int n = 1; n <= kRecords; ++n) {
      int32_t number = 0;
      // The temporary vector lives until the end of this statement, so the pointer holds for the
      // whole call.
      keyed::DataAppend(kit, data, number, RecordOf(n).data());
      std::string key = KeyOf(n);
      // The record itself is appended even for kErased, which keeps every record's number equal to
      // its n; only its key is left out.
      if (n != kErased) keyed::IndexInsert(kit, index, number, key);
    }
    // Erased after the loop, since an append takes an erased slot: done earlier, a later record
    // would land in slot 7 and the numbers would no longer match the keys.
    keyed::DataErase(kit, data, kErased);
    keyed::DataClose(kit, data);
    keyed::IndexClose(kit, index);
    std::vector<uint8_t> bytes = keyed_test::ReadBytes(kData);
    // Any close that rewrote the header would turn this byte back to 0, so it betrays a header
    // write that otherwise changes nothing.
    bytes[20] = 0x55;
    keyed_test::WriteBytes(kData, bytes);
    Restart();
    // Access time first, then modification time. The dating follows the last write to the files
    // and precedes the snapshots, or these would hold the wrong time.
    const struct timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
    for (const char* name : {kData, kIndex}) utimensat(AT_FDCWD, name, times, 0);
    data_before = Take(kData);
    index_before = Take(kIndex);
  }
  void OpenReadOnly() {
    keyed::DataOpen(kit, data, kData, kRecordSize, keyed::OpenMode::kReadOnly);
    ASSERT_TRUE(kit.StatusOk);
    keyed::IndexOpen(kit, index, kIndex, kKeyLength, true, keyed::OpenMode::kReadOnly);
    ASSERT_TRUE(kit.StatusOk);
  }
  // Calls that change or commit an open file.
  uint64_t ChangingCalls() const {
    // Syncs count too, as a flush could commit a file without writing a byte to it.
    return keyed::SeamCallCount(kit.seam, keyed::SeamCall::kWrite) +
           keyed::SeamCallCount(kit.seam, keyed::SeamCall::kSync);
  }
  void ExpectFilesUnchanged() {
    EXPECT_EQ(ChangingCalls(), 0u);
    EXPECT_TRUE(Take(kData) == data_before) << kData << " changed";
    EXPECT_TRUE(Take(kIndex) == index_before) << kIndex << " changed";
  }

  keyed::DataFile data;
  keyed::IndexFile index;
  Snapshot data_before;
  Snapshot index_before;
};

TEST_F(ReadOnlyTest, ReadsAndLookUpsServeAndNothingReachesTheFiles) {
  OpenReadOnly();
  EXPECT_EQ(AccessMode(data.handle), O_RDONLY);
  EXPECT_EQ(AccessMode(index.pages.handle), O_RDONLY);
  // The header is counted as well, and the erased record keeps its place: 3000 + 1 = 3001.
  EXPECT_EQ(keyed::DataLength(kit, data), kRecords + 1);

  std::vector<uint8_t> record(kRecordSize);
  for (int n : {1, 2, kRecords / 2, kRecords}) {
    int32_t number = 0;
    std::string key = KeyOf(n);
    keyed::IndexFindExact(kit, index, number, key);
    ASSERT_TRUE(kit.StatusOk) << n;
    EXPECT_EQ(number, n);
    keyed::DataRead(kit, data, number, record.data());
    EXPECT_EQ(record, RecordOf(n));
  }
  int32_t number = 0;
  std::string key = KeyOf(kErased);
  keyed::IndexFindExact(kit, index, number, key);
  EXPECT_FALSE(kit.StatusOk) << "the erased record has no key";
  // A bare K sorts before every stored key, so the search lands on the first entry and puts that
  // entry's key into the variable.
  key = "K";
  keyed::IndexFindAtLeast(kit, index, number, key);
  EXPECT_TRUE(kit.StatusOk);
  EXPECT_EQ(key, KeyOf(1));
  // Clearing the path drops the position the look-up left; a step back then starts from the end
  // and gives the last entry instead of finding nothing before the first.
  index.path.clear();
  keyed::IndexStepPrev(kit, index, number, key);
  EXPECT_EQ(key, KeyOf(kRecords));
  EXPECT_EQ(keyed_test::StepAll(kit, index).size(), size_t{kRecords - 1});

  // Flush and close are no changes in themselves, so on read-only handles they must neither halt
  // the kit nor touch the files.
  keyed::DataFlush(kit, data);
  keyed::IndexFlush(kit, index);
  keyed::DataClose(kit, data);
  keyed::IndexClose(kit, index);
  EXPECT_FALSE(kit.halted);
  ExpectFilesUnchanged();

  // The same handle opened for writing again is written: its close puts the header's filler
  // right, which the read-only close above left alone.
  keyed::DataOpen(kit, data, kData, kRecordSize);
  EXPECT_EQ(AccessMode(data.handle), O_RDWR);
  keyed::DataClose(kit, data);
  EXPECT_FALSE(kit.halted);
  EXPECT_EQ(keyed_test::ReadBytes(kData)[20], 0);
}

TEST_F(ReadOnlyTest, EveryChangeIsFatalAndWritesNothing) {
  static_assert(keyed::kErrorReadOnly == 9, "the number the report gives");
  struct Case {
    const char* what;
    std::function<void(keyed::Kit&, keyed::DataFile&, keyed::IndexFile&)> change;
    const char* file;
    // The record number the report must give; 0 where it names none.
    int32_t record;
  };
  const std::vector<uint8_t> record = RecordOf(1);
  const Case cases[] = {
      {"append (into the erased slot)",
       [&](keyed::Kit& k, keyed::DataFile& d, keyed::IndexFile&) {
         // Slot 7 is free, yet the report gives record 0: the refusal comes before a slot is
         // chosen.
         int32_t n = 0;
         keyed::DataAppend(k, d, n, record.data());
       },
       kData, 0},
      {"erase",
       [](keyed::Kit& k, keyed::DataFile& d, keyed::IndexFile&) { keyed::DataErase(k, d, 3); },
       kData, 3},
      {"write",
       [&](keyed::Kit& k, keyed::DataFile& d, keyed::IndexFile&) {
         keyed::DataWrite(k, d, 2, record.data());
       },
       kData, 2},
      {"insert",
       [](keyed::Kit& k, keyed::DataFile&, keyed::IndexFile& i) {
         std::string key = "NEW";
         keyed::IndexInsert(k, i, 1, key);
       },
       kIndex, 0},
      {"remove",
       [](keyed::Kit& k, keyed::DataFile&, keyed::IndexFile& i) {
         int32_t n = 1;
         // Key and number match a stored entry, so only the read-only mode can stop this removal.
         std::string key = KeyOf(1);
         keyed::IndexRemove(k, i, n, key);
       },
       kIndex, 0},
      {"remove of a key that is not there",
       [](keyed::Kit& k, keyed::DataFile&, keyed::IndexFile& i) {
         int32_t n = 1;
         // Nothing would change here even if removal were allowed; it is refused all the same, so
         // the outcome does not hang on whether the key exists.
         std::string key = "ABSENT";
         keyed::IndexRemove(k, i, n, key);
       },
       kIndex, 0},
      {"build",
       [](keyed::Kit& k, keyed::DataFile&, keyed::IndexFile& i) {
         std::vector<keyed::IndexEntry> entries(1);
         entries[0].SetKey("NEW");
         keyed::IndexBuild(k, i, entries);
       },
       kIndex, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    OpenReadOnly();
    c.change(kit, data, index);
    EXPECT_TRUE(kit.halted);
    EXPECT_EQ(kit.last_error, keyed::kErrorReadOnly);
    EXPECT_TRUE(Reported());
    EXPECT_EQ(ErrorFileText(), ExpectedReport(keyed::kErrorReadOnly, c.file, c.record));
    keyed::DataClose(kit, data);  // halted: the descriptors are released, nothing written
    keyed::IndexClose(kit, index);
    ExpectFilesUnchanged();
  }
}

// A handle whose open failed stays closed and keeps the name given, so the report of 103 at
// its first use names the file, whichever operation meets it.
TEST_F(ReadOnlyTest, AFailedOpenLeavesTheNameForTheReportOf103) {
  // 7 + 70 + 4 = 81 characters. Cut to 66 it keeps MISSING and 59 of the X's, and loses the
  // extension.
  const std::string long_name = "MISSING" + std::string(70, 'X') + ".DAT";
  struct Case {
    const char* what;
    std::function<void(keyed::Kit&)> use;
    std::string file;
    int32_t record;
  };
  std::vector<uint8_t> buffer(kRecordSize);
  keyed::DataFile missing;
  keyed::IndexFile missing_index;
  // Leaves both handles closed but named, with the kit still running: a failed open only clears
  // StatusOk, so the error each case expects comes from the operation after it.
  const auto open_missing = [&](keyed::Kit& k, keyed::OpenMode mode) {
    keyed::DataOpen(k, missing, "MISSING.DAT", kRecordSize, mode);
    EXPECT_FALSE(k.StatusOk);
    keyed::IndexOpen(k, missing_index, "MISSING.I3", kKeyLength, true, mode);
    EXPECT_FALSE(k.StatusOk);
    int32_t n = 0;
    std::string key = "K";
    keyed::IndexFindExact(k, missing_index, n, key);  // a closed index finds nothing, quietly
    EXPECT_FALSE(k.halted);
  };
  const Case cases[] = {
      {"read",
       [&](keyed::Kit& k) {
         open_missing(k, keyed::OpenMode::kReadOnly);
         keyed::DataRead(k, missing, 4, buffer.data());
       },
       "MISSING.DAT", 4},
      {"close of a record file",
       [&](keyed::Kit& k) {
         open_missing(k, keyed::OpenMode::kReadOnly);
         keyed::DataClose(k, missing);
       },
       "MISSING.DAT", 0},
      {"flush of a record file opened for writing",
       [&](keyed::Kit& k) {
         open_missing(k, keyed::OpenMode::kReadWrite);
         keyed::DataFlush(k, missing);
       },
       "MISSING.DAT", 0},
      {"append",
       [&](keyed::Kit& k) {
         open_missing(k, keyed::OpenMode::kReadWrite);
         int32_t n = 0;
         keyed::DataAppend(k, missing, n, buffer.data());
       },
       "MISSING.DAT", 0},
      {"close of an index",
       [&](keyed::Kit& k) {
         open_missing(k, keyed::OpenMode::kReadOnly);
         keyed::IndexClose(k, missing_index);
       },
       "MISSING.I3", 0},
      {"insert",
       [&](keyed::Kit& k) {
         open_missing(k, keyed::OpenMode::kReadWrite);
         std::string key = "K";
         keyed::IndexInsert(k, missing_index, 1, key);
       },
       "MISSING.I3", 0},
      {"a name beyond 66 characters, cut as an opened one is",
       [&](keyed::Kit& k) {
         keyed::DataOpen(k, missing, long_name, kRecordSize);
         keyed::DataClose(k, missing);
       },
       long_name.substr(0, keyed::kMaxNameLength), 0},
      {"a record file that could not be created",
       [&](keyed::Kit& k) {
         // The directory does not exist, so the create fails, and it must leave the name behind
         // just as a failed open does.
         keyed::DataCreate(k, missing, "no/such/dir/NEW.DAT", kRecordSize);
         EXPECT_FALSE(k.StatusOk);
         keyed::DataRead(k, missing, 1, buffer.data());
       },
       "no/such/dir/NEW.DAT", 1},
      {"a failed open over an open file leaves it open under its own name",
       [&](keyed::Kit& k) {
         keyed::DataOpen(k, missing, kData, kRecordSize, keyed::OpenMode::kReadOnly);
         // This open fails while the handle still holds kData. The read after it must serve the
         // old file, and the read after the close must report the old name, not the one that
         // failed.
         keyed::DataOpen(k, missing, "MISSING.DAT", kRecordSize);
         EXPECT_FALSE(k.StatusOk);
         keyed::DataRead(k, missing, 1, buffer.data());
         EXPECT_EQ(buffer, RecordOf(1));
         keyed::DataClose(k, missing);
         keyed::DataRead(k, missing, 1, buffer.data());
       },
       kData, 1},
      {"a handle never opened has no name to give",
       [&](keyed::Kit& k) { keyed::DataRead(k, missing, 1, buffer.data()); }, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    // Fresh handles drop the names earlier cases left; without this the last case would report a
    // stale name instead of an empty one.
    missing = {};
    missing_index = {};
    c.use(kit);
    EXPECT_EQ(kit.last_error, keyed::kErrorNotOpen);
    EXPECT_EQ(ErrorFileText(), ExpectedReport(keyed::kErrorNotOpen, c.file, c.record));
    keyed::DataClose(kit, missing);
    keyed::IndexClose(kit, missing_index);
    ExpectFilesUnchanged();
  }
}

}  // namespace

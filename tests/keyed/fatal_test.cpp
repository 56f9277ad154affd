// The fatal-error report: each error number's "KEYFILE.ERR" and what the reporter is handed,
// and the halted kit afterwards. (The programs' box is forms' and tested there.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>

#include "keyed/keyed.h"
#include "keyed_test_support.h"

// Large allocations can be made to fail, so that the kit's start-up meets a full memory.
namespace {
// While set, both replaced forms of operator new refuse large requests. It is raised around a
// single KitInit call, because the replacements serve the test framework's allocations too.
bool fail_large_allocations = false;
// Requests of 60000 bytes and up fail while smaller ones still go through, so the strings and
// vectors that a report needs can be made during the simulated shortage.
constexpr size_t kLarge = 60000;
}  // namespace

// Asking malloc for at least one byte matters: malloc(0) may return null, which would be taken
// here for a full memory, while new must give a non-null pointer for size zero.
void* operator new(std::size_t size) {
  if (fail_large_allocations && size >= kLarge) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (fail_large_allocations && size >= kLarge) return nullptr;
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

using keyed_test::RawPage;
using keyed_test::Report;
using Outcome = keyed::ErrorFileOutcome;

class FatalTest : public keyed_test::KitTest {
 protected:
  // Halted with `error`, reported once, KEYFILE.ERR written whole.
  void ExpectReported(int error, const std::string& file, int32_t record) {
    EXPECT_TRUE(kit.halted);
    EXPECT_EQ(kit.last_error, error);
    EXPECT_EQ(reports, (std::vector<Report>{{error, file, record, Outcome::kWritten}}));
    EXPECT_EQ(ErrorFileText(), ExpectedReport(error, file, record));
  }
};

struct Scenario {
  const char* what;
  std::function<void(keyed::Kit&)> run;
  int error;
  const char* file;
  int32_t record;
};

TEST_F(FatalTest, EveryErrorNumberGivesItsReport) {
  // Static, so that the lambdas without captures can use them; being shared by all scenarios, they
  // are closed and reset at the end of each round.
  static keyed::DataFile data;
  static keyed::IndexFile index;
  // Leaves behind a closed index file with a header page and one page holding a single entry, for
  // the scenarios that reopen it with another key length or damage it.
  auto make_index_file = [](keyed::Kit& kit, const char* name, uint8_t k) {
    std::string key = "key";
    keyed::IndexCreate(kit, index, name, k, true);
    keyed::IndexInsert(kit, index, 1, key);
    keyed::IndexClose(kit, index);
  };
  const Scenario scenarios[] = {
      {"read past the end",
       [](keyed::Kit& kit) {
         std::vector<uint8_t> r(20);
         keyed::DataCreate(kit, data, "SHORT.DAT", 20);
         // The header takes the place of record 0, so a new file has length 1, and reading record
         // 1 is the first read past the end.
         keyed::DataRead(kit, data, keyed::DataLength(kit, data), r.data());
       },
       100, "SHORT.DAT", 1},
      {"short write",
       [](keyed::Kit& kit) {
         std::vector<uint8_t> r(20, 1);
         int32_t n = 0;
         keyed::DataCreate(kit, data, "FULL.DAT", 20);
         // The fault is set for the number of writes so far plus one, so it strikes the append's
         // write, however many writes DataCreate made.
         kit.seam.fault = {keyed::SeamCall::kWrite,
                           keyed::SeamCallCount(kit.seam, keyed::SeamCall::kWrite) + 1, false, 0,
                           true};
         keyed::DataAppend(kit, data, n, r.data());
       },
       101, "FULL.DAT", 1},
      {"file not open",
       [](keyed::Kit& kit) {
         std::vector<uint8_t> r(20);
         keyed::DataCreate(kit, data, "CLOSED.DAT", 20);
         keyed::DataClose(kit, data);
         // Record 2 is beyond the file's end as well, yet 103 is expected and not 100: the check
         // for an open file comes first. The report can still name the file after the close.
         keyed::DataRead(kit, data, 2, r.data());
       },
       103, "CLOSED.DAT", 2},
      {"record too big", [](keyed::Kit& kit) { keyed::DataCreate(kit, data, "BIG.DAT", 901); },
       1000, "BIG.DAT", 0},
      {"record too small", [](keyed::Kit& kit) { keyed::DataCreate(kit, data, "SMALL.DAT", 13); },
       1001, "SMALL.DAT", 0},
      {"record too big at open",
       [](keyed::Kit& kit) {
         keyed::DataCreate(kit, data, "OPENBIG.DAT", 100);
         keyed::DataClose(kit, data);
         // The file is just 100 bytes long, so trying to read a 1000-byte header would give error
         // 100; expecting 1000 shows that the size limit is checked before the file is read.
         keyed::DataOpen(kit, data, "OPENBIG.DAT", 1000);
       },
       1000, "OPENBIG.DAT", 0},
      {"key too long", [](keyed::Kit& kit) { keyed::IndexCreate(kit, index, "LONG.IX", 41, true); },
       1002, "LONG.IX", 0},
      {"key too long at open",
       [&](keyed::Kit& kit) {
         make_index_file(kit, "OPENLONG.IX", 9);
         keyed::IndexOpen(kit, index, "OPENLONG.IX", 41, true);
       },
       1002, "OPENLONG.IX", 0},
      {"record size differs",
       [](keyed::Kit& kit) {
         std::vector<uint8_t> r(100, 1);
         int32_t n = 0;
         keyed::DataCreate(kit, data, "SIZE.DAT", 100);
         for (int i = 0; i < 3; ++i) keyed::DataAppend(kit, data, n, r.data());
         keyed::DataClose(kit, data);
         // The file has 400 bytes, a header and three records of 100, so a 50-byte header read
         // succeeds and the stored 100 can be compared with the 50 given.
         keyed::DataOpen(kit, data, "SIZE.DAT", 50);
       },
       1003, "SIZE.DAT", 0},
      // A file shorter than one record of the size given cannot have its header read: that
      // comes before the stored size is compared.
      {"file shorter than one record of the size given, made for another size",
       [](keyed::Kit& kit) {
         keyed::DataCreate(kit, data, "KESTOVA.DAT", 183);
         keyed::DataClose(kit, data);
         keyed::DataOpen(kit, data, "KESTOVA.DAT", 900);
       },
       100, "KESTOVA.DAT", 0},
      {"file shorter than one record, its header storing another size",
       [](keyed::Kit& kit) {
         keyed_test::WriteBytes("KESTOVA.DAT", keyed_test::HeaderBytes(-1, 0, 0, 100));
         keyed::DataOpen(kit, data, "KESTOVA.DAT", 183);
       },
       100, "KESTOVA.DAT", 0},
      {"index file shorter than one page, its header storing another size",
       [](keyed::Kit& kit) {
         keyed_test::WriteBytes("KESTOVA.I4",
                                keyed_test::HeaderBytes(-1, 0, 0, keyed::PageSize(9)));
         keyed::IndexOpen(kit, index, "KESTOVA.I4", 40, true);
       },
       100, "KESTOVA.I4", 0},
      {"page size differs",
       [&](keyed::Kit& kit) {
         make_index_file(kit, "TELVARIN.I7", 40);
         keyed::IndexOpen(kit, index, "TELVARIN.I7", 9, true);
       },
       1004, "TELVARIN.I7", 0},
      {"page size differs, the other way: a file shorter than one page of the size given",
       [&](keyed::Kit& kit) {
         make_index_file(kit, "TELVARIN.I3", 9);
         // Two pages for key length 9 are still shorter than one page for key length 40, which is
         // why this direction ends in 100 and not in 1004.
         keyed::IndexOpen(kit, index, "TELVARIN.I3", 40, true);
       },
       100, "TELVARIN.I3", 0},
      {"damaged page",
       [&](keyed::Kit& kit) {
         make_index_file(kit, "DAMAGED.IX", 9);
         std::vector<uint8_t> bytes = keyed_test::ReadBytes("DAMAGED.IX");
         // Page 0 is the header, so page 1 begins one page size into the file, and its first byte
         // is the item count.
         bytes[keyed::PageSize(9)] = 0;  // page 1 claims no items
         keyed_test::WriteBytes("DAMAGED.IX", bytes);
         keyed::IndexOpen(kit, index, "DAMAGED.IX", 9, true);
         int32_t n = 0;
         std::string key = "key";
         keyed::IndexFindExact(kit, index, n, key);
       },
       1006, "DAMAGED.IX", 1},
      {"commit fails with the system's error",
       [](keyed::Kit& kit) {
         keyed::DataCreate(kit, data, "SYNC.DAT", 20);
         // The first sync is made to fail, so nothing before the flush may have synced. The
         // system's own error number, not one of the kit's, becomes the error reported.
         kit.seam.fault = {keyed::SeamCall::kSync, 1, false, ENOSPC, false};
         keyed::DataFlush(kit, data);
       },
       ENOSPC, "SYNC.DAT", 0},
      {"index file cannot be created",
       [](keyed::Kit& kit) { keyed::IndexCreate(kit, index, "no/such/dir/X.I3", 9, true); }, ENOENT,
       "no/such/dir/X.I3", 0},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    // A halted kit refuses further work and ExpectReported wants exactly one report, so each
    // scenario has to begin with a working kit and an empty list.
    Restart();
    s.run(kit);
    ExpectReported(s.error, s.file, s.record);
    keyed::DataClose(kit, data);  // halted: only the descriptors are released
    keyed::IndexClose(kit, index);
    data = {};
    index = {};
  }
}

TEST_F(FatalTest, NoMemoryNamesNoFile) {
  keyed::KitRelease(kit);
  // The fixture's kit already has its cache, so it is released and replaced by a blank one;
  // KitInit then has to allocate the cache while large requests fail.
  kit = keyed::Kit{};
  fail_large_allocations = true;
  keyed::KitInit(kit, keyed_test::RecordingReporter(reports));
  fail_large_allocations = false;
  EXPECT_FALSE(kit.cache);
  EXPECT_EQ(ErrorFileText(), ExpectedReport(keyed::kErrorNoMemory, "", 0));
  EXPECT_EQ(reports, (std::vector<Report>{{keyed::kErrorNoMemory, "", 0, Outcome::kWritten}}));
  // Every operation returns at once.
  keyed::DataFile data;
  keyed::DataCreate(kit, data, "AFTER.DAT", 100);
  EXPECT_FALSE(kit.StatusOk);
  EXPECT_FALSE(keyed_test::FileExists("AFTER.DAT"));
}

TEST_F(FatalTest, ReportFileThatCannotBeCreatedIsSaidToTheReporter) {
  ASSERT_EQ(mkdir("KEYFILE.ERR", 0755), 0);  // a folder where the file would go
  keyed::DataFile data;
  keyed::DataCreate(kit, data, "X.DAT", 13);
  EXPECT_TRUE(kit.halted);
  EXPECT_EQ(reports, (std::vector<Report>{{1001, "X.DAT", 0, Outcome::kNotCreated}}));
  keyed::DataClose(kit, data);
}

// A report that cannot be written whole (a full disk; here a file size limit) is said to the
// reporter, and no part of it is left behind.
TEST_F(FatalTest, ReportFileThatCannotBeWrittenWholeIsSaidToTheReporter) {
  keyed_test::WriteBytes("KEYFILE.ERR", {'o', 'l', 'd'});
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Writing past the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
  // write fail with an error the kit can handle.
  const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Lowering the soft limit and keeping the hard one lets the old value be restored without
  // privileges.
  small.rlim_cur = 16;  // the report is longer
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  keyed::FatalError(kit, 101, "B.DAT", 7);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(kit.halted);
  EXPECT_EQ(reports, (std::vector<Report>{{101, "B.DAT", 7, Outcome::kNotWhole}}));
  EXPECT_EQ(keyed_test::ReadBytes("KEYFILE.ERR"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // The folder must hold KEYFILE.ERR and nothing else, which works because calling FatalError
  // directly creates no data file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1);  // no partial report beside it
}

// A symbolic link planted under the report's name (in a shared folder, say) is replaced by the
// report; what it points at is never written.
TEST_F(FatalTest, ReportReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  keyed_test::WriteBytes("victim", {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink("victim", "KEYFILE.ERR"), 0);
  keyed::FatalError(kit, 100, "C.DAT", 3);
  EXPECT_EQ(keyed_test::ReadBytes("victim"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  struct stat st {};
  // lstat looks at the name itself; stat would follow a surviving link to the regular file victim,
  // and the check below would pass wrongly.
  ASSERT_EQ(lstat("KEYFILE.ERR", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ErrorFileText(), ExpectedReport(100, "C.DAT", 3));
  EXPECT_EQ(reports, (std::vector<Report>{{100, "C.DAT", 3, Outcome::kWritten}}));
}

TEST_F(FatalTest, EarlierReportInAnotherLetterCaseIsReplaced) {
  keyed_test::WriteBytes("keyfile.err", {'o', 'l', 'd'});
  keyed::FatalError(kit, 101, "B.DAT", 7);
  // Read back under the old spelling: where the file system tells cases apart, this works only if
  // the report took over the existing name instead of adding KEYFILE.ERR beside it.
  const std::vector<uint8_t> bytes = keyed_test::ReadBytes("keyfile.err");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ExpectedReport(101, "B.DAT", 7));
}

TEST_F(FatalTest, HaltedKitTouchesNoFileAndFindsNothing) {
  keyed::DataFile data;
  keyed::IndexFile index;
  std::string key = "k";
  int32_t n = 0;
  keyed::DataCreate(kit, data, "H.DAT", 20);
  keyed::IndexCreate(kit, index, "H.I3", 9, true);
  keyed::IndexInsert(kit, index, 1, key);
  keyed::IndexFlush(kit, index);
  // Taken after the flush, so that no index write of the set-up is still due; a call the halted
  // kit makes through the seam then shows as a higher count.
  const uint64_t calls = keyed::SeamTotalCalls(kit.seam);
  const std::vector<uint8_t> index_bytes = keyed_test::ReadBytes("H.I3");

  keyed::FatalError(kit, 100, "H.DAT", 1);
  std::vector<uint8_t> r(20, 5);
  keyed::DataAppend(kit, data, n, r.data());
  keyed::DataWrite(kit, data, 1, r.data());
  keyed::DataErase(kit, data, 1);
  keyed::DataFlush(kit, data);
  EXPECT_EQ(keyed::DataLength(kit, data), 0);
  keyed::IndexInsert(kit, index, 2, key);
  EXPECT_FALSE(kit.StatusOk);
  for (auto look : {keyed::IndexFindExact, keyed::IndexFindAtLeast, keyed::IndexStepNext,
                    keyed::IndexStepPrev}) {
    // Set to true each time, because an earlier failure leaves it false and would hide a look-up
    // that does not touch it.
    kit.StatusOk = true;
    look(kit, index, n, key);
    EXPECT_FALSE(kit.StatusOk);
  }
  keyed::IndexFlush(kit, index);
  EXPECT_EQ(keyed::SeamTotalCalls(kit.seam), calls);
  keyed::IndexClose(kit, index);  // releases the descriptor only
  keyed::DataClose(kit, data);
  // One call for each close means that neither writes a header first.
  EXPECT_EQ(keyed::SeamTotalCalls(kit.seam), calls + 2);  // the two closes
  EXPECT_EQ(keyed_test::ReadBytes("H.I3"), index_bytes);
  EXPECT_EQ(keyed_test::ReadBytes("H.DAT").size(), 20u);
  // The report is made once.
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace

// The fatal-error report: each error number's "KEYFILE.ERR" and box, the end of the program,
// and the halted kit afterwards.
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

#include "forms/fatal_report.h"
#include "keyed/keyed.h"
#include "keyed_test_support.h"

// Large allocations can be made to fail, so that the kit's start-up meets a full memory.
namespace {
bool fail_large_allocations = false;
constexpr size_t kLarge = 60000;
}  // namespace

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

class FatalTest : public keyed_test::KitTest {
 protected:
  // The box rows 18-23, columns 5-75, as they must read.
  static std::vector<std::string> ExpectedBox(int error, bool file_written) {
    const std::string bar(69, '\xCD');
    std::vector<std::string> rows(6, "\xBA" + std::string(69, ' ') + "\xBA");
    rows[0] = "\xC9" + bar + "\xBB";
    rows[0].replace(31 - 5, 18, " Keyed File Error ");
    rows[5] = "\xC8" + bar + "\xBC";
    const std::string line =
        std::to_string(error) + ": Run keycheck on the file for debugging info.";
    rows[2].replace(8 - 5, line.size(), line);
    const std::string note = file_written ? "See KEYFILE.ERR for more information"
                                          : "Could not create error file KEYFILE.ERR";
    const int column = 6 + 33 - static_cast<int>(note.size()) / 2;
    rows[4].replace(column - 5, note.size(), note);
    return rows;
  }
  std::vector<std::string> Box() const {
    std::vector<std::string> rows;
    for (int row = 18; row <= 23; ++row) rows.push_back(console::RowText(con, row).substr(4, 71));
    return rows;
  }
  void ExpectReported(int error, const std::string& file, int32_t record) {
    EXPECT_TRUE(kit.halted);
    EXPECT_EQ(kit.last_error, error);
    EXPECT_TRUE(con.ended);
    EXPECT_EQ(con.exit_code, forms::kExitFatal);
    EXPECT_EQ(con.farewell.substr(0, 6 + std::to_string(error).size() + 2),
              "error " + std::to_string(error) + " (");
    EXPECT_TRUE(con.farewell.ends_with((file.empty() ? ")" : ") on " + file) + "; see KEYFILE.ERR"))
        << con.farewell;
    EXPECT_EQ(ErrorFileText(), ExpectedReport(error, file, record));
    EXPECT_EQ(Box(), ExpectedBox(error, true));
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
  static keyed::DataFile data;
  static keyed::IndexFile index;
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
         keyed::DataRead(kit, data, keyed::DataLength(kit, data), r.data());
       },
       100, "SHORT.DAT", 1},
      {"short write",
       [](keyed::Kit& kit) {
         std::vector<uint8_t> r(20, 1);
         int32_t n = 0;
         keyed::DataCreate(kit, data, "FULL.DAT", 20);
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
         keyed::IndexOpen(kit, index, "TELVARIN.I3", 40, true);
       },
       100, "TELVARIN.I3", 0},
      {"damaged page",
       [&](keyed::Kit& kit) {
         make_index_file(kit, "DAMAGED.IX", 9);
         std::vector<uint8_t> bytes = keyed_test::ReadBytes("DAMAGED.IX");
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
    Restart();
    console::WriteAt(con, 1, 24, std::string(80, 'x'));
    s.run(kit);
    ExpectReported(s.error, s.file, s.record);
    EXPECT_EQ(console::RowText(con, 24), std::string(80, ' '));
    EXPECT_EQ(console::WhereX(con), 1);
    EXPECT_EQ(console::WhereY(con), 24);
    EXPECT_EQ(con.screen.fg, 7);
    EXPECT_EQ(con.memory.bells, 1);
    keyed::DataClose(kit, data);  // halted: only the descriptors are released
    keyed::IndexClose(kit, index);
    data = {};
    index = {};
  }
}

TEST_F(FatalTest, BoxIsWhiteOnBlackAndWaitsForAKey) {
  console::AddKey(con, console::F(3), 5000);
  keyed::FatalError(kit, 100, "A.DAT", 4);
  EXPECT_EQ(con.memory.delayed_ms, 200u);  // the tone
  EXPECT_EQ(con.memory.now_ms, 5000u);     // then the wait for the key
  EXPECT_EQ(con.memory.keys.size(), 0u);
  EXPECT_EQ(con.pending_second_code, -1);  // both codes of the extended key were taken
  for (int row = 18; row <= 23; ++row) {
    for (int column = 5; column <= 75; ++column) {
      EXPECT_EQ(console::ColorAt(con, column, row), 15) << column << "," << row;
      EXPECT_EQ(con.screen.cells[row - 1][column - 1].bg, 0);
    }
  }
}

// A key that was waiting before the box was drawn (the one that stopped a zoom, say) does not
// answer it: the box stays until a key pressed afterwards.
TEST_F(FatalTest, KeysWaitingBeforeTheBoxDoNotAnswerIt) {
  console::AddKey(con, 'x');
  console::AddKey(con, console::F(1));
  console::AddKey(con, console::kEnter, 5000);
  console::WaitKey(con, 0);  // the first keys have arrived
  ASSERT_EQ(console::ReadKey(con), 'x');
  ASSERT_EQ(console::ReadKey(con), 0);  // F1's first code: its second one is still waiting
  keyed::FatalError(kit, 100, "A.DAT", 4);
  EXPECT_EQ(con.memory.now_ms, 5000u);
  EXPECT_EQ(con.memory.keys.size(), 0u);
  EXPECT_EQ(con.pending_second_code, -1);
  EXPECT_EQ(Box(), ExpectedBox(100, true));
  EXPECT_TRUE(con.ended);
}

TEST_F(FatalTest, NoMemoryNamesNoFile) {
  keyed::KitRelease(kit);
  kit = keyed::Kit{};
  fail_large_allocations = true;
  keyed::KitInit(kit, forms::FatalReportOn(con));
  fail_large_allocations = false;
  EXPECT_FALSE(kit.cache);
  EXPECT_EQ(ErrorFileText(), ExpectedReport(keyed::kErrorNoMemory, "", 0));
  EXPECT_EQ(Box(), ExpectedBox(keyed::kErrorNoMemory, true));
  EXPECT_TRUE(con.ended);
  // Every operation returns at once.
  keyed::DataFile data;
  keyed::DataCreate(kit, data, "AFTER.DAT", 100);
  EXPECT_FALSE(kit.StatusOk);
  EXPECT_FALSE(keyed_test::FileExists("AFTER.DAT"));
}

TEST_F(FatalTest, ReportFileThatCannotBeCreatedIsSaidInTheBox) {
  ASSERT_EQ(mkdir("KEYFILE.ERR", 0755), 0);  // a folder where the file would go
  keyed::DataFile data;
  keyed::DataCreate(kit, data, "X.DAT", 13);
  EXPECT_TRUE(con.ended);
  EXPECT_EQ(con.exit_code, forms::kExitFatal);
  EXPECT_EQ(con.farewell,
            "error 1001 (record size smaller than 14) on X.DAT; KEYFILE.ERR could not be created");
  EXPECT_EQ(Box(), ExpectedBox(1001, false));
  keyed::DataClose(kit, data);
}

// A report that cannot be written whole (a full disk; here a file size limit) is said in the
// box, and no part of it is left behind.
TEST_F(FatalTest, ReportFileThatCannotBeWrittenWholeIsSaidInTheBox) {
  keyed_test::WriteBytes("KEYFILE.ERR", {'o', 'l', 'd'});
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 16;  // the report is longer
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  keyed::FatalError(kit, 101, "B.DAT", 7);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(con.ended);
  EXPECT_EQ(con.exit_code, forms::kExitFatal);
  EXPECT_EQ(con.farewell,
            "error 101 (a record could not be written whole) on B.DAT; KEYFILE.ERR could not be "
            "written");
  std::vector<std::string> expected = ExpectedBox(101, true);
  const std::string note = "Could not write error file KEYFILE.ERR";
  expected[4] = "\xBA" + std::string(69, ' ') + "\xBA";
  expected[4].replace(6 + 33 - static_cast<int>(note.size()) / 2 - 5, note.size(), note);
  EXPECT_EQ(Box(), expected);
  EXPECT_EQ(keyed_test::ReadBytes("KEYFILE.ERR"), (std::vector<uint8_t>{'o', 'l', 'd'}));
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
  ASSERT_EQ(lstat("KEYFILE.ERR", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ErrorFileText(), ExpectedReport(100, "C.DAT", 3));
  EXPECT_EQ(Box(), ExpectedBox(100, true));
}

TEST_F(FatalTest, EarlierReportInAnotherLetterCaseIsReplaced) {
  keyed_test::WriteBytes("keyfile.err", {'o', 'l', 'd'});
  keyed::FatalError(kit, 101, "B.DAT", 7);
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
    kit.StatusOk = true;
    look(kit, index, n, key);
    EXPECT_FALSE(kit.StatusOk);
  }
  keyed::IndexFlush(kit, index);
  EXPECT_EQ(keyed::SeamTotalCalls(kit.seam), calls);
  keyed::IndexClose(kit, index);  // releases the descriptor only
  keyed::DataClose(kit, data);
  EXPECT_EQ(keyed::SeamTotalCalls(kit.seam), calls + 2);  // the two closes
  EXPECT_EQ(keyed_test::ReadBytes("H.I3"), index_bytes);
  EXPECT_EQ(keyed_test::ReadBytes("H.DAT").size(), 20u);
  // The report is made once.
  EXPECT_EQ(con.memory.bells, 1);
}

// The line for standard error: the number with the kit's or the system's meaning, the file
// when there is one, and where the report went.
TEST(FatalSummary, SaysTheErrorItsMeaningTheFileAndTheReport) {
  struct Case {
    keyed::FatalReport report;
    const char* line;
  } cases[] = {
      {{EACCES, "TELVARIN.DAT", 0, keyed::ErrorFileOutcome::kWritten},
       "error 13 (Permission denied) on TELVARIN.DAT; see KEYFILE.ERR"},
      {{keyed::kErrorNoMemory, "", 0, keyed::ErrorFileOutcome::kWritten},
       "error 1005 (not enough memory for the keyed files); see KEYFILE.ERR"},
      {{keyed::kErrorShortRead, "TELVARIN.I3", 4, keyed::ErrorFileOutcome::kNotCreated},
       "error 100 (a record could not be read whole) on TELVARIN.I3; KEYFILE.ERR could not be "
       "created"},
      {{keyed::kErrorDamagedPage, "KESTOVA.I4", 2, keyed::ErrorFileOutcome::kNotWhole},
       "error 1006 (a damaged page or record) on KESTOVA.I4; KEYFILE.ERR could not be written"},
  };
  for (const Case& c : cases) EXPECT_EQ(forms::FatalSummary(c.report), c.line);
}

}  // namespace

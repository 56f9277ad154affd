// Planned failures of every kind of file call, one at a time, through a small program
// session: each ends in the fatal report with its number (or, for the opens and creates that
// are allowed to fail, in a soft failure), never in a crash or a silently short file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "keyed/keyed.h"
#include "keyed_test_support.h"

namespace {

using keyed::SeamCall;

constexpr int kRecords = 800;  // enough pages in the two indexes to fill the cache
constexpr uint16_t kRecordSize = 60;

std::string ShortKey(int i) {
  return std::to_string(100000 + i * 37 % kRecords);
}
std::string LongKey(int i) {
  return std::string(20, 'L') + std::to_string(i * 11 % kRecords);
}

// What the session saw.
struct Outcome {
  bool soft_failure = false;  // an open or create answered false
  bool completed = false;
};

class SeamFaultTest : public keyed_test::KitTest {
 protected:
  bool OpenAll(bool allow_create) {
    keyed::DataOpen(kit, data, "S.DAT", kRecordSize);
    if (!kit.StatusOk && allow_create) keyed::DataCreate(kit, data, "S.DAT", kRecordSize);
    if (!kit.StatusOk || kit.halted) return false;
    const struct {
      keyed::IndexFile* index;
      const char* name;
      uint8_t k;
    } indexes[] = {{&short_index, "S.I3", 9}, {&long_index, "S.I7", 40}};
    for (const auto& ix : indexes) {
      keyed::IndexOpen(kit, *ix.index, ix.name, ix.k, true);
      if (!kit.StatusOk && allow_create) keyed::IndexCreate(kit, *ix.index, ix.name, ix.k, true);
      if (!kit.StatusOk || kit.halted) return false;
    }
    return true;
  }
  void FlushAll() {
    keyed::DataFlush(kit, data);
    keyed::IndexFlush(kit, short_index);
    keyed::IndexFlush(kit, long_index);
  }
  void CloseAll() {
    keyed::DataClose(kit, data);
    keyed::IndexClose(kit, short_index);
    keyed::IndexClose(kit, long_index);
  }

  // The session: create, append and index, flush, remove some, close, reopen and read all.
  Outcome Session() {
    Outcome out;
    if (!OpenAll(true)) {
      out.soft_failure = !kit.halted;
      return out;
    }
    std::vector<uint8_t> record(kRecordSize);
    for (int i = 1; i <= kRecords && !kit.halted; ++i) {
      record.assign(kRecordSize, static_cast<uint8_t>(i));
      int32_t n = 0;
      keyed::DataAppend(kit, data, n, record.data());
      std::string a = ShortKey(i), b = LongKey(i);
      keyed::IndexInsert(kit, short_index, n, a);
      keyed::IndexInsert(kit, long_index, n, b);
    }
    FlushAll();
    for (int i = 1; i <= kRecords && !kit.halted; i += 3) {
      std::string a = ShortKey(i), b = LongKey(i);
      int32_t n = 0;
      keyed::IndexFindExact(kit, short_index, n, a);
      if (!kit.StatusOk) continue;
      keyed::DataRead(kit, data, n, record.data());
      int32_t same = n;
      keyed::IndexRemove(kit, short_index, same, a);
      keyed::IndexRemove(kit, long_index, same, b);
      keyed::DataErase(kit, data, n);
    }
    FlushAll();
    CloseAll();
    if (kit.halted) return out;
    if (!OpenAll(false)) {
      out.soft_failure = !kit.halted;
      return out;
    }
    int32_t n = 0;
    std::string key;
    for (keyed::IndexStepNext(kit, long_index, n, key); kit.StatusOk;
         keyed::IndexStepNext(kit, long_index, n, key))
      keyed::DataRead(kit, data, n, record.data());
    CloseAll();
    out.completed = !kit.halted;
    return out;
  }

  void Fresh() {
    Restart();
    data = {};
    short_index = {};
    long_index = {};
    for (const char* name : {"S.DAT", "S.I3", "S.I7", "KEYFILE.ERR"}) unlink(name);
  }

  // The files a completed session leaves: sound, two entries for each live record.
  void ExpectSoundFiles() {
    std::vector<keyed_test::Entry> a, b;
    EXPECT_EQ(keyed_test::CheckIndex("S.I3", 9, &a, nullptr), std::vector<std::string>{});
    EXPECT_EQ(keyed_test::CheckIndex("S.I7", 40, &b, nullptr), std::vector<std::string>{});
    const size_t live = kRecords - (kRecords + 2) / 3;
    EXPECT_EQ(a.size(), live);
    EXPECT_EQ(b.size(), live);
    EXPECT_EQ(keyed_test::ReadBytes("S.DAT").size(), (kRecords + 1u) * kRecordSize);
  }

  keyed::DataFile data;
  keyed::IndexFile short_index, long_index;
};

TEST_F(SeamFaultTest, EveryFailedCallEndsInTheReport) {
  Fresh();
  ASSERT_TRUE(Session().completed);
  ExpectSoundFiles();
  uint64_t counts[static_cast<int>(SeamCall::kCount)];
  for (int k = 0; k < static_cast<int>(SeamCall::kCount); ++k)
    counts[k] = keyed::SeamCallCount(kit.seam, static_cast<SeamCall>(k));

  struct Plan {
    SeamCall call;
    bool short_transfer;
    int error;     // the system's number the call fails with
    int expected;  // the report's number: a transfer that fails is 100 or 101 whatever the cause
  } plans[] = {
      {SeamCall::kOpen, false, EIO, EIO},
      {SeamCall::kCreate, false, EIO, EIO},
      {SeamCall::kRead, false, EIO, keyed::kErrorShortRead},
      {SeamCall::kRead, true, 0, keyed::kErrorShortRead},
      {SeamCall::kWrite, false, ENOSPC, keyed::kErrorShortWrite},
      {SeamCall::kWrite, false, EIO, keyed::kErrorShortWrite},
      {SeamCall::kWrite, true, 0, keyed::kErrorShortWrite},
      {SeamCall::kSize, false, EIO, EIO},
      {SeamCall::kSync, false, EIO, EIO},
      {SeamCall::kSync, false, ENOSPC, ENOSPC},
      {SeamCall::kClose, false, EIO, EIO},
  };
  int runs = 0;
  for (const Plan& plan : plans) {
    const uint64_t total = counts[static_cast<int>(plan.call)];
    ASSERT_GT(total, 0u);
    for (bool persistent : {false, true}) {
      // Every one of the first calls, then a sample thinning out towards the last; the
      // last call of the kind is always among them.
      for (uint64_t nth = 1; nth <= total;
           nth = nth == total ? total + 1 : std::min(total, nth + (nth < 25 ? 1 : nth / 4))) {
        SCOPED_TRACE(testing::Message()
                     << "call kind " << static_cast<int>(plan.call) << " #" << nth
                     << (plan.short_transfer ? " short" : "") << (persistent ? " persistent" : ""));
        Fresh();
        kit.seam.fault = {plan.call, nth, persistent, plan.error, plan.short_transfer};
        const Outcome out = Session();
        ++runs;
        ASSERT_TRUE(kit.seam.fault_hit);
        if (kit.halted) {
          EXPECT_EQ(kit.last_error, plan.expected);
          const std::string report = ErrorFileText();
          EXPECT_NE(report.find("Error " + std::to_string(plan.expected) + ": "),
                    std::string::npos);
          ASSERT_EQ(reports.size(), 1u);  // the report is made once
          EXPECT_EQ(reports[0].error, plan.expected);
          EXPECT_EQ(reports[0].error_file, keyed::ErrorFileOutcome::kWritten);
          CloseAll();  // releases the descriptors
        } else {
          // Only an open or create may fail softly; a failed open at the start is taken for
          // a missing file and the session goes on with a create.
          EXPECT_TRUE(plan.call == SeamCall::kOpen || plan.call == SeamCall::kCreate);
          EXPECT_FALSE(Reported());
          EXPECT_FALSE(keyed_test::FileExists("KEYFILE.ERR"));
          if (out.completed) {
            ExpectSoundFiles();
          } else {
            EXPECT_TRUE(out.soft_failure);
          }
          CloseAll();
        }
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(runs, 100);
}

// The report is written beside the seam: a disk that fails every write still gets it, and
// a full disk is told as a record not written whole.
TEST_F(SeamFaultTest, ReportIsWrittenWhenEveryWriteFails) {
  keyed::DataCreate(kit, data, "W.DAT", 20);
  kit.seam.fault = {SeamCall::kWrite, 1, true, ENOSPC, false};
  int32_t number = 0;
  const std::vector<uint8_t> record(20, 0x41);
  keyed::DataAppend(kit, data, number, record.data());
  EXPECT_EQ(ErrorFileText(), ExpectedReport(keyed::kErrorShortWrite, "W.DAT", 1));
  keyed::DataClose(kit, data);
}

}  // namespace

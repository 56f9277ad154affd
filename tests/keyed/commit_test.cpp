// Commits: a flush writes and syncs only a file that changed since its last commit, and that
// file once; a close writes the header only when it changed; the free chain is taken back
// without reading the links this handle wrote itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "keyed/keyed.h"
#include "keyed_test_support.h"

namespace {

using keyed::SeamCall;
using keyed::SeamCallCount;
using keyed_test::HeaderBytes;
using keyed_test::ReadBytes;

constexpr uint16_t kRecordSize = 40;

// A record file and two indexes, as each program keeps them, with every write and sync
// recorded by the descriptor it went to.
class CommitTest : public keyed_test::KitTest {
 protected:
  struct Call {
    SeamCall call;
    int handle;
    uint64_t offset;  // writes
  };

  CommitTest() {
    kit.seam.observer = [this](const keyed::SeamEvent& e) {
      if (e.call == SeamCall::kWrite || e.call == SeamCall::kSync)
        calls.push_back({e.call, e.handle, e.offset});
    };
  }

  static std::string NumberKey(int i) { return std::to_string(100000 + i); }
  static std::string TextKey(int i) { return std::string(20, 'k') + std::to_string(i % 97); }
  static std::vector<uint8_t> Record(int i) {
    return std::vector<uint8_t>(kRecordSize, static_cast<uint8_t>(i));
  }

  // Creates the three files with `records` records, flushed.
  void CreateFiles(int records) {
    keyed::DataCreate(kit, data, "C.DAT", kRecordSize);
    keyed::IndexCreate(kit, numbers, "C.I1", 9, false);
    keyed::IndexCreate(kit, texts, "C.I2", 30, true);
    for (int i = 1; i <= records; ++i) Add(i);
    FlushAll();
    ASSERT_FALSE(Reported());
  }
  void Add(int i) {
    int32_t number = 0;
    keyed::DataAppend(kit, data, number, Record(i).data());
    std::string key = NumberKey(i);
    keyed::IndexInsert(kit, numbers, number, key);
    key = TextKey(i);
    keyed::IndexInsert(kit, texts, number, key);
  }
  void Delete(int i) {
    int32_t number = i;
    std::string key = NumberKey(i);
    keyed::IndexRemove(kit, numbers, number, key);
    number = i;
    key = TextKey(i);
    keyed::IndexRemove(kit, texts, number, key);
    keyed::DataErase(kit, data, i);
  }
  void FlushAll() {
    keyed::DataFlush(kit, data);
    keyed::IndexFlush(kit, numbers);
    keyed::IndexFlush(kit, texts);
  }
  void CloseAll() {
    keyed::DataClose(kit, data);
    keyed::IndexClose(kit, numbers);
    keyed::IndexClose(kit, texts);
  }
  int Syncs(int handle) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) {
      return c.call == SeamCall::kSync && c.handle == handle;
    }));
  }
  // No write to `handle` came after its last sync.
  bool SyncedLast(int handle) const {
    for (auto c = calls.rbegin(); c != calls.rend(); ++c)
      if (c->handle == handle) return c->call == SeamCall::kSync;
    return false;
  }

  keyed::DataFile data;
  keyed::IndexFile numbers, texts;
  std::vector<Call> calls;
};

TEST_F(CommitTest, CommandsThatChangeNothingWriteAndSyncNothing) {
  CreateFiles(300);
  int32_t record = 0;
  std::string key;
  std::vector<uint8_t> buffer(kRecordSize);
  const struct {
    const char* name;
    std::function<void()> command;
  } commands[] = {
      {"nothing", [] {}},
      {"exact find", [&] { keyed::IndexFindExact(kit, numbers, record, key = NumberKey(77)); }},
      {"missed find", [&] { keyed::IndexFindExact(kit, texts, record, key = "zzz"); }},
      {"find and read",
       [&] {
         keyed::IndexFindAtLeast(kit, texts, record, key = TextKey(5));
         keyed::DataRead(kit, data, record, buffer.data());
       }},
      {"steps through both",
       [&] {
         keyed_test::StepAll(kit, numbers);
         keyed_test::StepAll(kit, texts);
         keyed::IndexStepPrev(kit, texts, record, key);
       }},
      {"equal entry refused", [&] { keyed::IndexInsert(kit, numbers, 999, key = NumberKey(8)); }},
      {"absent entry not removed",
       [&] { keyed::IndexRemove(kit, texts, record = 5, key = "absent"); }},
  };
  for (const auto& c : commands) {
    const uint64_t writes = SeamCallCount(kit.seam, SeamCall::kWrite);
    const uint64_t syncs = SeamCallCount(kit.seam, SeamCall::kSync);
    c.command();
    FlushAll();
    EXPECT_EQ(SeamCallCount(kit.seam, SeamCall::kWrite), writes) << c.name;
    EXPECT_EQ(SeamCallCount(kit.seam, SeamCall::kSync), syncs) << c.name;
  }
  const uint64_t writes = SeamCallCount(kit.seam, SeamCall::kWrite);
  CloseAll();
  EXPECT_EQ(SeamCallCount(kit.seam, SeamCall::kWrite), writes);  // nor does a close
  EXPECT_FALSE(Reported());
}

TEST_F(CommitTest, ACommandSyncsEachFileItChangedOnce) {
  CreateFiles(300);
  int next = 301;
  const struct {
    const char* name;
    std::function<void()> command;
    bool data, numbers, texts;  // the files the command changes
  } commands[] = {
      {"record rewritten", [&] { keyed::DataWrite(kit, data, 7, Record(70).data()); }, true, false,
       false},
      {"record appended",
       [&] {
         int32_t n = 0;
         keyed::DataAppend(kit, data, n, Record(1).data());
         keyed::DataErase(kit, data, n);
       },
       true, false, false},
      {"one index gains an entry",
       [&] {
         std::string key = "extra";
         keyed::IndexInsert(kit, texts, 3, key);
       },
       false, false, true},
      {"one index loses an entry",
       [&] {
         int32_t record = 0;
         std::string key = NumberKey(40);
         keyed::IndexRemove(kit, numbers, record, key);
       },
       false, true, false},
      {"add", [&] { Add(next++); }, true, true, true},
      {"delete", [&] { Delete(12); }, true, true, true},
      {"add into the freed slot", [&] { Add(next++); }, true, true, true},
  };
  for (const auto& c : commands) {
    calls.clear();
    c.command();
    FlushAll();
    const struct {
      int handle;
      bool changed;
      const char* file;
    } files[] = {{data.handle, c.data, "record file"},
                 {numbers.pages.handle, c.numbers, "number index"},
                 {texts.pages.handle, c.texts, "text index"}};
    for (const auto& f : files) {
      EXPECT_EQ(Syncs(f.handle), f.changed ? 1 : 0) << c.name << ", " << f.file;
      if (f.changed) {
        EXPECT_TRUE(SyncedLast(f.handle)) << c.name << ", " << f.file;
      }
    }
    // What the flush committed is what a reader of the files finds.
    EXPECT_EQ(keyed_test::ReadHeader("C.DAT").first_free, data.first_free) << c.name;
    EXPECT_EQ(keyed_test::ReadHeader("C.I1").root, numbers.root) << c.name;
    EXPECT_EQ(keyed_test::CheckIndex("C.I2", 30, nullptr, nullptr), std::vector<std::string>{})
        << c.name;
    calls.clear();
    FlushAll();  // nothing changed since
    EXPECT_TRUE(calls.empty()) << c.name;
  }
  CloseAll();
  EXPECT_FALSE(Reported());
}

TEST_F(CommitTest, CreateIsCommittedOnceAndCloseWritesOnlyAChangedHeader) {
  keyed::DataCreate(kit, data, "NEW.DAT", kRecordSize);
  keyed::IndexCreate(kit, numbers, "NEW.IX", 9, true);
  calls.clear();
  keyed::DataFlush(kit, data);
  keyed::IndexFlush(kit, numbers);
  // The fresh headers are on disk already: the flush only commits them.
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(Syncs(data.handle), 1);
  EXPECT_EQ(Syncs(numbers.pages.handle), 1);
  keyed::DataClose(kit, data);
  keyed::IndexClose(kit, numbers);
  EXPECT_EQ(calls.size(), 2u);

  const struct {
    const char* name;
    std::function<void()> change;
    size_t writes;  // at the close
  } cases[] = {
      {"nothing", [] {}, 0},
      {"record rewritten", [&] { keyed::DataWrite(kit, data, 1, Record(9).data()); }, 1},
      {"record erased", [&] { keyed::DataErase(kit, data, 1); }, 2},  // the slot, the header
  };
  for (const auto& c : cases) {
    keyed::DataCreate(kit, data, "OLD.DAT", kRecordSize);
    int32_t n = 0;
    keyed::DataAppend(kit, data, n, Record(1).data());
    keyed::DataClose(kit, data);
    keyed::DataOpen(kit, data, "OLD.DAT", kRecordSize);
    calls.clear();
    c.change();
    keyed::DataClose(kit, data);
    EXPECT_EQ(calls.size(), c.writes) << c.name;  // writes only: a close syncs nothing
  }
  EXPECT_FALSE(Reported());
}

// (A DataWrite of the header itself is fatal 1006 before anything is written: see the record
// file tests.)
TEST_F(CommitTest, AHeaderNotAsTheLayerWritesItIsWrittenBack) {
  keyed::DataCreate(kit, data, "H.DAT", kRecordSize);
  keyed::DataClose(kit, data);
  std::vector<uint8_t> bytes = HeaderBytes(-1, 0, 0, kRecordSize);
  bytes[kRecordSize - 1] = 0x5A;  // filler not zero
  keyed_test::WriteBytes("H.DAT", bytes);
  keyed::DataOpen(kit, data, "H.DAT", kRecordSize);
  keyed::DataFlush(kit, data);
  EXPECT_EQ(ReadBytes("H.DAT"), HeaderBytes(-1, 0, 0, kRecordSize));
  keyed::DataClose(kit, data);
  EXPECT_FALSE(Reported());
}

TEST_F(CommitTest, FreedSlotsComeBackWithoutReadsUntilARecordIsWritten) {
  keyed::DataCreate(kit, data, "F.DAT", kRecordSize);
  auto append = [&] {
    int32_t n = -1;
    keyed::DataAppend(kit, data, n, Record(0xEE).data());
    return n;
  };
  for (int i = 1; i <= 6; ++i) append();
  for (int32_t n : {3, 5, 2}) keyed::DataErase(kit, data, n);
  EXPECT_EQ(append(), 2);
  EXPECT_EQ(append(), 5);
  EXPECT_EQ(SeamCallCount(kit.seam, SeamCall::kRead), 0u);
  // A record written over a freed slot's link is what the chain then says, as on disk.
  std::vector<uint8_t> over = Record(0);
  over[0] = 6;
  keyed::DataErase(kit, data, 4);
  keyed::DataWrite(kit, data, 4, over.data());
  EXPECT_EQ(append(), 4);
  EXPECT_EQ(append(), 6);
  EXPECT_EQ(SeamCallCount(kit.seam, SeamCall::kRead), 2u);
  keyed::DataClose(kit, data);
  EXPECT_FALSE(Reported());
}

// Appends, erases, rewrites, flushes and reopens at random: the numbers appends return follow
// the model's stack, and the chain on disk at the end is the model's.
TEST_F(CommitTest, FreeChainMatchesAModel) {
  std::mt19937 random(7);
  keyed::DataCreate(kit, data, "M.DAT", kRecordSize);
  std::vector<int32_t> live, chain;  // chain: the model's free chain, head last
  int32_t slots = 1;
  for (int step = 0; step < 3000; ++step) {
    const int what = static_cast<int>(random() % 40);
    if (what < 18 || live.empty()) {
      int32_t n = -1;
      keyed::DataAppend(kit, data, n, Record(step).data());
      int32_t expected = slots;
      if (chain.empty()) {
        ++slots;
      } else {
        expected = chain.back();
        chain.pop_back();
      }
      ASSERT_EQ(n, expected) << "step " << step;
      live.push_back(n);
    } else if (what < 34) {
      const size_t at = random() % live.size();
      keyed::DataErase(kit, data, live[at]);
      chain.push_back(live[at]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (what < 37) {
      keyed::DataWrite(kit, data, live[random() % live.size()], Record(step).data());
    } else if (what < 39) {
      keyed::DataFlush(kit, data);
    } else {
      keyed::DataClose(kit, data);
      keyed::DataOpen(kit, data, "M.DAT", kRecordSize);
    }
  }
  keyed::DataFlush(kit, data);
  std::vector<int32_t> on_disk = keyed_test::FreeChain("M.DAT", kRecordSize);
  std::reverse(on_disk.begin(), on_disk.end());
  EXPECT_EQ(on_disk, chain);
  EXPECT_EQ(keyed_test::ReadHeader("M.DAT").free_count, static_cast<int32_t>(chain.size()));
  keyed::DataClose(kit, data);
  EXPECT_FALSE(Reported());
}

}  // namespace

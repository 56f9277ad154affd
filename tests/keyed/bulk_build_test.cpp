// The bulk build against the inserts it stands for: the same entries, a sound file, for the
// sizes where a tree gains a page or a level, at every key length the programs use; and the
// block read of records against DataRead.
#include "keyed/bulk_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "keyed_test_support.h"

namespace {

using keyed_test::Entry;

struct BuildCase {
  int count;
  uint8_t key_length;
};

std::ostream& operator<<(std::ostream& out, const BuildCase& c) {
  return out << c.count << " entries, K=" << int(c.key_length);
}

// Entries as a rebuild gives them: record numbers 1..count in order, keys drawn from a small
// alphabet so that about a third of them repeat an earlier key; some keys are shorter than K
// and some longer (to be cut).
std::vector<keyed::IndexEntry> MakeEntries(int count, int key_length, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<keyed::IndexEntry> entries;
  std::vector<std::string> used;
  for (int n = 1; n <= count; ++n) {
    std::string key;
    if (!used.empty() && random() % 3 == 0) {
      key = used[random() % used.size()];
    } else {
      const int length = static_cast<int>(random() % (key_length + 3));
      for (int i = 0; i < length; ++i)
        key +=
            "\x01"
            "AZaz\x7F\x80\xFF"[random() % 8];
      used.push_back(key);
    }
    keyed::IndexEntry entry;
    entry.record = n;
    entry.SetKey(key);
    entries.push_back(entry);
  }
  return entries;
}

class BulkBuildTest : public keyed_test::KitTest {
 protected:
  // The index `name` made by IndexCreate and then IndexInsert of each entry in turn.
  void InsertOneByOne(const std::string& name, uint8_t key_length, bool duplicates,
                      const std::vector<keyed::IndexEntry>& entries) {
    keyed::IndexFile index;
    keyed::IndexCreate(kit, index, name, key_length, duplicates);
    for (const keyed::IndexEntry& entry : entries) {
      std::string key(reinterpret_cast<const char*>(entry.key), entry.key_length);
      keyed::IndexInsert(kit, index, entry.record, key);
    }
    keyed::IndexClose(kit, index);
  }

  // The index `name` made by IndexCreate and IndexBuild; its entries as the open index steps
  // through them.
  std::vector<Entry> Build(const std::string& name, uint8_t key_length, bool duplicates,
                           std::vector<keyed::IndexEntry> entries) {
    keyed::IndexFile index;
    keyed::IndexCreate(kit, index, name, key_length, duplicates);
    keyed::IndexBuild(kit, index, entries);
    EXPECT_TRUE(kit.StatusOk);
    const std::vector<Entry> stepped = keyed_test::StepAll(kit, index);
    keyed::IndexClose(kit, index);
    return stepped;
  }

  // Both files sound, holding the same entries; the bulk one's entries also as stepped.
  void ExpectSameIndex(const std::string& inserted, const std::string& built, int key_length,
                       const std::vector<Entry>& stepped) {
    std::vector<Entry> want, got;
    EXPECT_EQ(keyed_test::CheckIndex(inserted, key_length, &want, nullptr),
              std::vector<std::string>{});
    EXPECT_EQ(keyed_test::CheckIndex(built, key_length, &got, nullptr), std::vector<std::string>{});
    EXPECT_EQ(got, want);
    EXPECT_EQ(stepped, want);
  }
};

class BulkBuildSizes : public BulkBuildTest, public testing::WithParamInterface<BuildCase> {};

TEST_P(BulkBuildSizes, HoldsWhatTheInsertsWouldHold) {
  const BuildCase c = GetParam();
  const auto entries = MakeEntries(c.count, c.key_length, 1234u + c.count);
  InsertOneByOne("INSERTED.IX", c.key_length, true, entries);
  const std::vector<Entry> stepped = Build("BUILT.IX", c.key_length, true, entries);
  ExpectSameIndex("INSERTED.IX", "BUILT.IX", c.key_length, stepped);
  EXPECT_EQ(stepped.size(), static_cast<size_t>(c.count));
  EXPECT_TRUE(keyed_test::FreeChain("BUILT.IX", keyed::PageSize(c.key_length)).empty());
}

// 25 and 50 fill a root leaf half and whole; 51 splits it; 1275 = 25 * 51 and 1276 lie
// where a second level of minimum leaves ends; 3000 and 20000 need two and three levels.
INSTANTIATE_TEST_SUITE_P(Sizes, BulkBuildSizes, testing::ValuesIn([] {
                           std::vector<BuildCase> cases;
                           for (uint8_t k : {1, 9, 10, 40}) {
                             for (int n : {0, 1, 25, 50, 51, 1275, 1276, 3000, 20000}) {
                               cases.push_back({n, k});
                             }
                           }
                           return cases;
                         }()),
                         [](const testing::TestParamInfo<BuildCase>& info) {
                           return std::to_string(info.param.count) + "EntriesK" +
                                  std::to_string(int(info.param.key_length));
                         });

TEST_F(BulkBuildTest, WithoutDuplicatesTheFirstEntryOfAKeyIsKept) {
  auto entries = MakeEntries(2000, 9, 99);
  std::shuffle(entries.begin(), entries.end(), std::mt19937(7));  // record numbers in any order
  InsertOneByOne("INSERTED.IX", 9, false, entries);
  const std::vector<Entry> stepped = Build("BUILT.IX", 9, false, entries);
  ExpectSameIndex("INSERTED.IX", "BUILT.IX", 9, stepped);
}

TEST_F(BulkBuildTest, AnEntryGivenTwiceIsKeptOnce) {
  auto entries = MakeEntries(300, 10, 5);
  const auto again = entries;
  entries.insert(entries.end(), again.begin(), again.begin() + 100);
  InsertOneByOne("INSERTED.IX", 10, true, entries);
  const std::vector<Entry> stepped = Build("BUILT.IX", 10, true, entries);
  ExpectSameIndex("INSERTED.IX", "BUILT.IX", 10, stepped);
  EXPECT_EQ(stepped.size(), 300u);
}

// Past 51^3 - 1 entries a tree of full pages needs a fourth level.
TEST_F(BulkBuildTest, GrowsAFourthLevelWhenThreeAreFull) {
  std::vector<keyed::IndexEntry> entries(140000);
  for (int n = 0; n < 140000; ++n) {
    entries[n].record = n + 1;
    entries[n].SetKey(std::string(1, static_cast<char>('A' + n % 26)));
  }
  Build("BUILT.IX", 1, true, entries);
  std::vector<Entry> got;
  int depth = 0;
  EXPECT_EQ(keyed_test::CheckIndex("BUILT.IX", 1, &got, &depth), std::vector<std::string>{});
  EXPECT_EQ(depth, 4);
  ASSERT_EQ(got.size(), 140000u);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
}

// Into an index that already holds entries the build inserts them one by one.
TEST_F(BulkBuildTest, AnIndexNotEmptyTakesTheEntriesOneByOne) {
  const auto first = MakeEntries(500, 9, 1);
  auto more = MakeEntries(700, 9, 2);
  for (keyed::IndexEntry& entry : more) entry.record += 1000;
  auto all = first;
  all.insert(all.end(), more.begin(), more.end());
  InsertOneByOne("INSERTED.IX", 9, true, all);

  keyed::IndexFile index;
  keyed::IndexCreate(kit, index, "BUILT.IX", 9, true);
  auto copy = first;
  keyed::IndexBuild(kit, index, copy);
  keyed::IndexBuild(kit, index, more);
  const std::vector<Entry> stepped = keyed_test::StepAll(kit, index);
  keyed::IndexClose(kit, index);
  ExpectSameIndex("INSERTED.IX", "BUILT.IX", 9, stepped);
}

// The file on disk is whole as soon as the build returns, before any flush or close.
TEST_F(BulkBuildTest, TheFileIsWholeBeforeAnyFlush) {
  keyed::IndexFile index;
  keyed::IndexCreate(kit, index, "BUILT.IX", 40, true);
  auto entries = MakeEntries(3000, 40, 3);
  keyed::IndexBuild(kit, index, entries);
  std::vector<Entry> got;
  EXPECT_EQ(keyed_test::CheckIndex("BUILT.IX", 40, &got, nullptr), std::vector<std::string>{});
  EXPECT_EQ(got.size(), 3000u);
  keyed::IndexClose(kit, index);
}

TEST_F(BulkBuildTest, AFailedWriteIsFatalAndNamesThePage) {
  keyed::IndexFile index;
  keyed::IndexCreate(kit, index, "BUILT.IX", 9, true);
  auto entries = MakeEntries(10000, 9, 4);  // over 200 pages: several whole runs
  kit.seam.fault = {keyed::SeamCall::kWrite,
                    keyed::SeamCallCount(kit.seam, keyed::SeamCall::kWrite) + 2, false, 0, true};
  keyed::IndexBuild(kit, index, entries);
  EXPECT_TRUE(kit.halted);
  EXPECT_EQ(kit.last_error, keyed::kErrorShortWrite);
  // The second run of 64 pages, cut in half: its 33rd page (97) is the first not written.
  EXPECT_EQ(ErrorFileText(), ExpectedReport(keyed::kErrorShortWrite, "BUILT.IX", 97));
}

class DataReadBlockTest : public keyed_test::KitTest {
 protected:
  DataReadBlockTest() {
    keyed::DataCreate(kit, data, "RECORDS.DAT", 20);
    for (int n = 1; n <= 10; ++n) {
      uint8_t record[20];
      for (int i = 0; i < 20; ++i) record[i] = static_cast<uint8_t>(n * 20 + i);
      int32_t number = 0;
      keyed::DataAppend(kit, data, number, record);
    }
  }
  keyed::DataFile data;
};

TEST_F(DataReadBlockTest, ReadsWhatDataReadReads) {
  std::vector<uint8_t> block(20 * 4);
  keyed::DataReadBlock(kit, data, 3, 4, block.data());
  for (int n = 3; n <= 6; ++n) {
    uint8_t record[20];
    keyed::DataRead(kit, data, n, record);
    EXPECT_TRUE(std::equal(record, record + 20, block.begin() + (n - 3) * 20)) << n;
  }
  EXPECT_FALSE(kit.halted);
}

TEST_F(DataReadBlockTest, RecordsBeyondTheEndAreFatalNamingTheFirstMissing) {
  std::vector<uint8_t> block(20 * 4);
  keyed::DataReadBlock(kit, data, 9, 4, block.data());  // 9 and 10 exist, 11 does not
  EXPECT_TRUE(kit.halted);
  EXPECT_EQ(ErrorFileText(), ExpectedReport(keyed::kErrorShortRead, "RECORDS.DAT", 11));
}

}  // namespace

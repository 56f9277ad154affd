// Damaged files: a page or link that breaks the format ends in fatal error 1006 naming the
// page, never in a crash, a hang or a read outside a buffer; a tree grows past three levels
// and past 32767 pages.
#include <gtest/gtest.h>

#include <functional>

#include "keyed/keyed.h"
#include "keyed_test_support.h"

namespace {

// Writes small index and record files, changes chosen bytes on disk while no handle has them open,
// then runs ordinary operations and checks how they end. For the index cases Build() leaves a
// closed, sound tree of known shape, the test patches it with the help of Item() and PutInt32(),
// and UseIt() opens the result and works through it. The free chain test does the same to a record
// file's header. The last test damages nothing and grows one very large tree instead.
constexpr int kKey = 9;
constexpr const char* kName = "HURT.IX";
const int kPage = keyed::PageSize(kKey);

class DamagedFileTest : public keyed_test::KitTest {
 protected:
  // Root page 3 over leaves 1 (entries 1-25) and 2 (27-60).
  void Build() {
    keyed::IndexCreate(kit, index, kName, kKey, true);
    for (int i = 1; i <= 60; ++i) {
      std::string key = Key(i);
      keyed::IndexInsert(kit, index, i, key);
    }
    keyed::IndexClose(kit, index);
    ASSERT_EQ(keyed_test::ReadHeader(kName).root, 3);
  }
  static std::string Key(int i) { return std::to_string(1000 + i); }
  // Every entry stepped through, then a look-up, an insertion and a removal; `look_first`:
  // a look-up in each leaf before all that, so that the damage meets a look-up on a cold
  // cache (leaves read as stored) before anything else.
  void UseIt(bool look_first = false) {
    keyed::IndexOpen(kit, index, kName, kKey, true);
    for (int i : {10, 40}) {
      if (!look_first) break;
      std::string key = Key(i);
      int32_t record = 0;
      keyed::IndexFindExact(kit, index, record, key);
    }
    keyed_test::StepAll(kit, index);
    std::string key = Key(30);
    int32_t record = 30;
    keyed::IndexFindExact(kit, index, record, key);
    keyed::IndexInsert(kit, index, 99, key);
    keyed::IndexRemove(kit, index, record, key);
    keyed::IndexStepPrev(kit, index, record, key);
    keyed::IndexClose(kit, index);
  }
  keyed::IndexFile index;
};

// Low byte first, as the files store it. The cast to unsigned makes the shifts yield the two's
// complement bytes: -5 becomes FB FF FF FF.
void PutInt32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
// Byte offset of an item, counted from 1, in a page; page 0 is the header. A page starts with its
// item count and a 4-byte leftmost child, hence the 5. Within an item the right child is at +4 and
// the key length at +8, so the key length of item 3 in page 1 is at kPage + 5 + 2 * 18 + 8 = kPage
// + 49.
size_t Item(int page, int item) {
  return page * kPage + 5 + (item - 1) * (kKey + 9);
}

TEST_F(DamagedFileTest, BrokenPagesAreFatalNeverTrusted) {
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    int32_t record;  // the page or link the report names
  } cases[] = {
      {"item count 0", [](auto& b) { b[1 * kPage] = 0; }, 1},
      {"item count 51", [](auto& b) { b[2 * kPage] = 51; }, 2},
      {"item count 255", [](auto& b) { b[3 * kPage] = 255; }, 3},
      {"key longer than K", [](auto& b) { b[Item(1, 3) + 8] = kKey + 1; }, 1},
      {"child beyond the file", [](auto& b) { PutInt32(b, 3 * kPage + 1, 999); }, 3},
      {"negative child", [](auto& b) { PutInt32(b, Item(3, 1) + 4, -5); }, 3},
      {"child 0 in an inner page", [](auto& b) { PutInt32(b, Item(3, 1) + 4, 0); }, 3},
      {"a right child in a leaf", [](auto& b) { PutInt32(b, Item(1, 2) + 4, 2); }, 1},
      {"a child that leads back up",
       [](auto& b) {
         PutInt32(b, 1 * kPage + 1, 3);  // leaf 1 turned into an inner page over the root
         for (int i = 1; i <= 25; ++i) PutInt32(b, Item(1, i) + 4, 3);
       },
       3},
      {"a page that is its own child",
       [](auto& b) {
         PutInt32(b, 1 * kPage + 1, 1);
         for (int i = 1; i <= 25; ++i) PutInt32(b, Item(1, i) + 4, 1);
       },
       1},
      {"root beyond the file", [](auto& b) { PutInt32(b, 8, 77); }, 77},
      {"negative root", [](auto& b) { PutInt32(b, 8, -1); }, -1},
  };
  for (const auto& c : cases)
    for (bool look_first : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (look_first ? ", look-ups first" : ""));
      Restart();
      index = {};
      Build();
      std::vector<uint8_t> bytes = keyed_test::ReadBytes(kName);
      c.damage(bytes);
      keyed_test::WriteBytes(kName, bytes);
      UseIt(look_first);
      EXPECT_TRUE(Reported());
      EXPECT_EQ(kit.last_error, keyed::kErrorDamagedPage);
      EXPECT_EQ(ErrorFileText(), ExpectedReport(keyed::kErrorDamagedPage, kName, c.record));
    }
}

TEST_F(DamagedFileTest, UnderfullPageIsStillRead) {
  Build();
  std::vector<uint8_t> bytes = keyed_test::ReadBytes(kName);
  bytes[2 * kPage] = 10;  // leaf 2 keeps only 27-36
  keyed_test::WriteBytes(kName, bytes);
  keyed::IndexOpen(kit, index, kName, kKey, true);
  EXPECT_EQ(keyed_test::StepAll(kit, index).size(), 36u);
  keyed::IndexClose(kit, index);
  EXPECT_FALSE(Reported());
}

TEST_F(DamagedFileTest, FreeChainLinkOutsideTheFileIsFatal) {
  // The file has the header and record 1, so 1 is the one slot a link could name and -1 ends the
  // chain. 0 is the header, -2 is neither a slot nor the end mark, and 50 lies past the end.
  for (int32_t link : {0, -2, 50}) {
    SCOPED_TRACE(link);
    Restart();
    keyed::DataFile data;
    std::vector<uint8_t> record(20, 1);
    int32_t n = 0;
    keyed::DataCreate(kit, data, "CHAIN.DAT", 20);
    keyed::DataAppend(kit, data, n, record.data());
    keyed::DataClose(kit, data);
    std::vector<uint8_t> bytes = keyed_test::ReadBytes("CHAIN.DAT");
    // The header's first four bytes name the first free slot, which the next append tries to take.
    PutInt32(bytes, 0, link);
    keyed_test::WriteBytes("CHAIN.DAT", bytes);
    keyed::DataOpen(kit, data, "CHAIN.DAT", 20);
    keyed::DataAppend(kit, data, n, record.data());
    EXPECT_EQ(kit.last_error, keyed::kErrorDamagedPage);
    EXPECT_EQ(ErrorFileText(), ExpectedReport(keyed::kErrorDamagedPage, "CHAIN.DAT", link));
    // The header was not overwritten.
    const std::vector<uint8_t> after = keyed_test::ReadBytes("CHAIN.DAT");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20),
              std::vector<uint8_t>(after.begin(), after.begin() + 20));
    keyed::DataClose(kit, data);
  }
}

TEST_F(DamagedFileTest, TreeGrowsPastPage32767) {
  // Ascending entries leave pages at 25 items: 33000 leaves take about 858000 entries.
  keyed::IndexCreate(kit, index, "HUGE.I4", 1, true);
  const int entries = 860000;
  std::string key;
  for (int i = 1; i <= entries; ++i) {
    key = "k";
    keyed::IndexInsert(kit, index, i, key);
    ASSERT_TRUE(kit.StatusOk) << i;
  }
  keyed::IndexFlush(kit, index);
  const size_t pages = keyed_test::ReadBytes("HUGE.I4").size() / keyed::PageSize(1) - 1;
  EXPECT_GT(pages, 32767u);
  std::vector<keyed_test::Entry> all;
  int depth = 0;
  EXPECT_EQ(keyed_test::CheckIndex("HUGE.I4", 1, &all, &depth), std::vector<std::string>{});
  EXPECT_EQ(all.size(), static_cast<size_t>(entries));
  EXPECT_EQ(depth, 4);
  int32_t record = 0;
  keyed::IndexStepPrev(kit, index, record, key);
  EXPECT_EQ(record, entries);
  key = "k";
  keyed::IndexRemove(kit, index, record = entries - 1, key);
  EXPECT_TRUE(kit.StatusOk);
  keyed::IndexClose(kit, index);
  EXPECT_FALSE(Reported());
}

}  // namespace

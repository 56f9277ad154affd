// Index files on disk: page sizes, a page byte by byte, and the splits, refills and merges of
// the tree read back from the file.
#include <gtest/gtest.h>

#include <cstdio>

#include "keyed/keyed.h"
#include "keyed_test_support.h"

namespace {

using keyed_test::AppendInt32;
using keyed_test::AppendZeros;
using keyed_test::HeaderBytes;
using keyed_test::RawPage;
using keyed_test::ReadBytes;
using keyed_test::ReadHeader;
using keyed_test::ReadPage;

class IndexTreeTest : public keyed_test::KitTest {
 protected:
  static constexpr int kKey = 9;
  static constexpr const char* kName = "TREE.I3";
  static std::string Key(int n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%05d", n);
    return buffer;
  }
  void Create() { keyed::IndexCreate(kit, index, kName, kKey, true); }
  void Insert(int n) {
    std::string key = Key(n);
    keyed::IndexInsert(kit, index, n, key);
    ASSERT_TRUE(kit.StatusOk) << n;
  }
  void Remove(int n) {
    std::string key = Key(n);
    int32_t record = n;
    keyed::IndexRemove(kit, index, record, key);
    ASSERT_TRUE(kit.StatusOk) << n;
  }
  // Keys of the numbers from `from` to `to` stepping by `by`.
  static std::vector<std::string> Keys(int from, int to, int by = 1) {
    std::vector<std::string> keys;
    for (int n = from; n <= to; n += by) keys.push_back(Key(n));
    return keys;
  }
  RawPage Page(int32_t n) { return ReadPage(kName, kKey, n); }
  int Depth() {
    int depth = 0;
    keyed_test::CheckIndex(kName, kKey, nullptr, &depth);
    return depth;
  }
  void FlushAndCheck() {
    keyed::IndexFlush(kit, index);
    int depth = 0;
    EXPECT_EQ(keyed_test::CheckIndex(kName, kKey, nullptr, &depth), std::vector<std::string>{});
  }
  keyed::IndexFile index;
};

TEST_F(IndexTreeTest, PageSizeFollowsKeyLength) {
  const struct {
    const char* name;
    uint8_t key_length;
    int page_size;
  } files[] = {{"TELVARIN.I3", 9, 905},
               {"TELVARIN.I7", 40, 2455},
               {"KESTOVA.I3", 10, 955},
               {"KESTOVA.I4", 1, 505}};
  for (const auto& f : files) {
    keyed::IndexFile ix;
    keyed::IndexCreate(kit, ix, f.name, f.key_length, true);
    keyed::IndexClose(kit, ix);
    EXPECT_EQ(ReadBytes(f.name), HeaderBytes(-1, 0, 0, f.page_size)) << f.name;
    keyed::IndexOpen(kit, ix, f.name, f.key_length, true);
    EXPECT_TRUE(kit.StatusOk);
    keyed::IndexClose(kit, ix);
  }
  EXPECT_FALSE(Reported());
}

TEST_F(IndexTreeTest, PageWithAFewItemsByteByByte) {
  keyed::IndexCreate(kit, index, "KESTOVA.I4", 1, true);
  std::string b = "B", a = "A", b2 = "B", high = "\xFF";
  keyed::IndexInsert(kit, index, 7, b);
  keyed::IndexInsert(kit, index, 3, a);
  keyed::IndexInsert(kit, index, 2, b2);
  keyed::IndexInsert(kit, index, -1, high);  // unsigned bytes: 0xFF sorts last
  keyed::IndexClose(kit, index);

  std::vector<uint8_t> expected = HeaderBytes(-1, 0, 1, 505);
  expected.push_back(4);     // item count
  AppendInt32(expected, 0);  // leftmost child: a leaf
  auto item = [&](int32_t record, uint8_t key) {
    AppendInt32(expected, record);
    AppendInt32(expected, 0);
    expected.push_back(1);
    expected.push_back(key);
  };
  item(3, 'A');
  item(2, 'B');
  item(7, 'B');
  item(-1, 0xFF);
  AppendZeros(expected, 46 * 10);
  EXPECT_EQ(ReadBytes("KESTOVA.I4"), expected);
}

// Keys shorter than K leave zeros in the rest of their room, also when the page read back
// had other bytes there (the key room of "A", first on the page, is given a stray byte).
TEST_F(IndexTreeTest, ShortKeysLeaveZerosInTheirRoomAfterAReadBack) {
  Create();
  for (auto [record, text] : {std::pair{1, "ABCDEFGHI"}, {2, "A"}, {3, "AB\xFF"}}) {
    std::string key = text;
    keyed::IndexInsert(kit, index, record, key);
  }
  keyed::IndexClose(kit, index);
  std::vector<uint8_t> file = ReadBytes(kName);
  file.at(905 + 5 + 9 + 3) = 'Z';
  keyed_test::WriteBytes(kName, file);
  keyed::IndexOpen(kit, index, kName, kKey, true);
  std::string key = "ABCD";
  keyed::IndexInsert(kit, index, 4, key);
  keyed::IndexClose(kit, index);
  ASSERT_TRUE(kit.StatusOk);

  std::vector<uint8_t> expected = HeaderBytes(-1, 0, 1, 905);
  expected.push_back(4);
  AppendInt32(expected, 0);
  auto item = [&](int32_t record, std::string text) {
    AppendInt32(expected, record);
    AppendInt32(expected, 0);
    expected.push_back(static_cast<uint8_t>(text.size()));
    expected.insert(expected.end(), text.begin(), text.end());
    AppendZeros(expected, kKey - text.size());
  };
  item(2, "A");
  item(4, "ABCD");
  item(1, "ABCDEFGHI");
  item(3, "AB\xFF");  // unsigned bytes: 0xFF after C
  AppendZeros(expected, 46 * (kKey + 9));
  EXPECT_EQ(ReadBytes(kName), expected);
}

TEST_F(IndexTreeTest, FiftyFirstEntrySplitsTheRoot) {
  Create();
  for (int n = 1; n <= 50; ++n) Insert(n);
  FlushAndCheck();
  EXPECT_EQ(ReadHeader(kName).root, 1);
  EXPECT_EQ(Page(1).count, 50);
  Insert(51);
  FlushAndCheck();
  // The root leaf keeps 1-25, a new page takes 27-51, and a new root holds 26.
  const int32_t root = ReadHeader(kName).root;
  EXPECT_EQ(root, 3);
  const RawPage top = Page(root);
  ASSERT_EQ(top.count, 1);
  EXPECT_EQ(top.leftmost, 1);
  EXPECT_EQ(top.items[0].key, Key(26));
  EXPECT_EQ(top.items[0].record, 26);
  EXPECT_EQ(top.items[0].child, 2);
  EXPECT_EQ(Page(1).Keys(), Keys(1, 25));
  EXPECT_EQ(Page(2).Keys(), Keys(27, 51));
}

TEST_F(IndexTreeTest, InnerSplitGivesANewRootAboveTwoInnerPages) {
  Create();
  // Ascending keys: each leaf split leaves 25 behind, so the root fills with 50 separators
  // after 51 leaves and the 51st separator splits it.
  int n = 0;
  while (Depth() < 3) {
    for (int i = 0; i < 26; ++i) Insert(++n);
    keyed::IndexFlush(kit, index);
    ASSERT_LT(n, 5000);
  }
  FlushAndCheck();
  const RawPage top = Page(ReadHeader(kName).root);
  EXPECT_EQ(top.count, 1);
  EXPECT_EQ(Page(top.leftmost).count, 25);
  EXPECT_EQ(Page(top.items[0].child).count, 25);
}

TEST_F(IndexTreeTest, ShortPageTakesItemsFromItsRightSibling) {
  Create();
  for (int n = 1; n <= 56; ++n) Insert(n);  // root [26], leaves 1-25 and 27-56 (30 items)
  Remove(1);                                // s = 30: m = 3 items pass through the root
  FlushAndCheck();
  const RawPage top = Page(ReadHeader(kName).root);
  ASSERT_EQ(top.count, 1);
  EXPECT_EQ(top.items[0].key, Key(29));
  std::vector<std::string> left = Keys(2, 28);
  EXPECT_EQ(Page(top.leftmost).Keys(), left);  // 24 + m items
  EXPECT_EQ(Page(top.items[0].child).Keys(), Keys(30, 56));
}

TEST_F(IndexTreeTest, ShortLastChildTakesItemsFromItsLeftSibling) {
  Create();
  for (int n = 10; n <= 510; n += 10) Insert(n);  // root [260], leaves 10-250, 270-510
  for (int n = 15; n <= 55; n += 10) Insert(n);   // the left leaf: 30 items
  Remove(510);                                    // the last child is short: m = 3 from the left
  FlushAndCheck();
  const RawPage top = Page(ReadHeader(kName).root);
  ASSERT_EQ(top.count, 1);
  EXPECT_EQ(top.items[0].key, Key(230));
  std::vector<std::string> left = {Key(10), Key(15), Key(20), Key(25), Key(30),
                                   Key(35), Key(40), Key(45), Key(50), Key(55)};
  for (std::string k : Keys(60, 220, 10)) left.push_back(k);
  EXPECT_EQ(Page(top.leftmost).Keys(), left);
  EXPECT_EQ(Page(top.items[0].child).Keys(), Keys(240, 500, 10));
}

TEST_F(IndexTreeTest, MergeFreesPagesAndTheRootCollapsesThenPagesAreReused) {
  Create();
  for (int n = 1; n <= 51; ++n) Insert(n);  // root 3 [26] over leaves 1 and 2
  Remove(1);  // s = 25: the leaves merge, page 2 is erased, then the empty root 3
  FlushAndCheck();
  EXPECT_EQ(ReadHeader(kName).root, 1);
  EXPECT_EQ(Page(1).Keys(), Keys(2, 51));
  EXPECT_EQ(keyed_test::FreeChain(kName, keyed::PageSize(kKey)), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(ReadHeader(kName).free_count, 2);
  Insert(52);  // splits again: the new leaf takes page 3, the new root page 2
  FlushAndCheck();
  EXPECT_EQ(ReadHeader(kName).root, 2);
  EXPECT_EQ(ReadHeader(kName).first_free, -1);
  EXPECT_EQ(ReadHeader(kName).free_count, 0);
  EXPECT_EQ(Page(2).leftmost, 1);
  EXPECT_EQ(Page(2).items[0].child, 3);
  EXPECT_EQ(ReadBytes(kName).size(), 4u * keyed::PageSize(kKey));
}

TEST_F(IndexTreeTest, RemovingAnInnerItemTakesItsPredecessor) {
  Create();
  for (int n = 1; n <= 60; ++n) Insert(n);  // root [26], leaves 1-25, 27-60
  Remove(26);  // the left leaf's last item (25) takes its place and the leaf is refilled
  FlushAndCheck();
  std::vector<keyed_test::Entry> entries;
  keyed_test::CheckIndex(kName, kKey, &entries, nullptr);
  ASSERT_EQ(entries.size(), 59u);
  const RawPage top = Page(ReadHeader(kName).root);
  // Left leaf had 24 after losing 25, right sibling 34: m = 5.
  EXPECT_EQ(top.items[0].key, Key(31));
  EXPECT_EQ(Page(top.leftmost).Keys().back(), Key(30));
  EXPECT_EQ(Page(top.leftmost).count, 29);
}

TEST_F(IndexTreeTest, RemovingEveryEntryLeavesRootZero) {
  Create();
  const int n = 3000;
  for (int i = 1; i <= n; ++i) Insert(i * 7919 % n + 1);
  FlushAndCheck();
  const size_t pages = ReadBytes(kName).size() / keyed::PageSize(kKey) - 1;
  for (int i = 1; i <= n; ++i) Remove(i * 104729 % n + 1);
  FlushAndCheck();
  EXPECT_EQ(ReadHeader(kName).root, 0);
  EXPECT_EQ(keyed_test::FreeChain(kName, keyed::PageSize(kKey)).size(), pages);
  // The same insertions again take the erased pages before the file grows.
  for (int i = 1; i <= n; ++i) Insert(i * 7919 % n + 1);
  FlushAndCheck();
  EXPECT_EQ(ReadBytes(kName).size() / keyed::PageSize(kKey) - 1, pages);
  EXPECT_EQ(ReadHeader(kName).first_free, -1);
}

}  // namespace

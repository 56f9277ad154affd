// The page cache: buffers shared by every open index, written back only on eviction, flush or
// close, and given up unwritten when an index is created afresh. The fixture holds the cache
// to its first 26 buffers, so that a few thousand entries reach eviction.
#include <gtest/gtest.h>

#include "keyed/keyed.h"
#include "keyed_test_support.h"

namespace {

using keyed::SeamCall;
using keyed::SeamCallCount;
using keyed_test::Entry;

class PageCacheTest : public keyed_test::KitTest {
 protected:
  PageCacheTest() { keyed::KitLimitPageCache(kit, keyed::kPageCacheSize); }
  uint64_t Reads() const { return SeamCallCount(kit.seam, SeamCall::kRead); }
  uint64_t Writes() const { return SeamCallCount(kit.seam, SeamCall::kWrite); }
  static std::string Key(int i) { return std::to_string(100000 + i); }
  void Fill(keyed::IndexFile& index, int from, int to) {
    for (int i = from; i <= to; ++i) {
      std::string key = Key(i);
      keyed::IndexInsert(kit, index, i, key);
      ASSERT_TRUE(kit.StatusOk);
    }
  }
};

TEST_F(PageCacheTest, SmallIndexIsWrittenOnlyAtFlushAndReadOnlyOnAMiss) {
  keyed::IndexFile index;
  keyed::IndexCreate(kit, index, "SMALL.IX", 9, true);
  const uint64_t writes = Writes();
  Fill(index, 1, 200);  // a few pages, all in the cache
  EXPECT_EQ(Writes(), writes);
  EXPECT_EQ(Reads(), 0u);
  int32_t record = 0;
  std::string key = Key(77);
  for (int i = 0; i < 50; ++i) keyed::IndexFindExact(kit, index, record, key);
  EXPECT_EQ(Reads(), 0u);
  keyed::IndexFlush(kit, index);
  const uint64_t pages = keyed_test::ReadBytes("SMALL.IX").size() / keyed::PageSize(9) - 1;
  EXPECT_EQ(Writes(), writes + pages + 1);  // each page once, then the header
  // Flushed pages stay in the cache, clean: the next command reads nothing.
  keyed::IndexFindExact(kit, index, record, key = Key(77));
  EXPECT_TRUE(kit.StatusOk);
  EXPECT_EQ(Reads(), 0u);
  keyed::IndexClose(kit, index);
  EXPECT_EQ(Writes(), writes + pages + 1);  // nothing changed since the flush
}

TEST_F(PageCacheTest, EvictionWritesChangedPagesBeforeTheFlush) {
  keyed::IndexFile index;
  keyed::IndexCreate(kit, index, "BIG.IX", 9, true);
  Fill(index, 1, 3000);  // about a hundred pages: most of them had to leave the cache
  const std::vector<uint8_t> bytes = keyed_test::ReadBytes("BIG.IX");
  EXPECT_GT(Writes(), 50u);
  EXPECT_GT(bytes.size(), 50u * keyed::PageSize(9));
  EXPECT_EQ(keyed_test::ReadHeader("BIG.IX").root, 0);  // the header waits for the flush
  EXPECT_EQ(keyed_test::StepAll(kit, index).size(), 3000u);
  keyed::IndexFlush(kit, index);
  std::vector<Entry> entries;
  EXPECT_EQ(keyed_test::CheckIndex("BIG.IX", 9, &entries, nullptr), std::vector<std::string>{});
  EXPECT_EQ(entries.size(), 3000u);
  keyed::IndexClose(kit, index);
}

// Without the fixture's cap the cache grows as the pages need: nothing is evicted, so nothing
// is written before the flush; a cap set later writes back what no longer fits, and the
// pages still read back whole.
TEST_F(PageCacheTest, GrowsUntilItsLimitAndWritesBackWhatALowerLimitPushesOut) {
  ASSERT_TRUE(keyed::KitLimitPageCache(kit, keyed::kPageCacheLimit));
  keyed::IndexFile index;
  keyed::IndexCreate(kit, index, "GROWN.IX", 9, true);
  const uint64_t writes = Writes();
  Fill(index, 1, 6000);  // some two hundred pages
  EXPECT_EQ(Writes(), writes);
  EXPECT_EQ(Reads(), 0u);
  ASSERT_TRUE(keyed::KitLimitPageCache(kit, 10));
  EXPECT_GT(Writes(), writes + 150);
  EXPECT_EQ(keyed_test::StepAll(kit, index).size(), 6000u);
  keyed::IndexClose(kit, index);
  std::vector<Entry> entries;
  EXPECT_EQ(keyed_test::CheckIndex("GROWN.IX", 9, &entries, nullptr), std::vector<std::string>{});
  EXPECT_EQ(entries.size(), 6000u);
}

TEST_F(PageCacheTest, ThreeIndexesShareTheBuffers) {
  keyed::IndexFile a, b, c;
  keyed::IndexCreate(kit, a, "A.IX", 1, true);
  keyed::IndexCreate(kit, b, "B.IX", 9, true);
  keyed::IndexCreate(kit, c, "C.IX", 40, true);
  std::vector<Entry> in_a, in_b, in_c;
  // Interleaved, so that each index's pages push out the others'.
  for (int i = 1; i <= 2000; ++i) {
    std::string ka = std::string(1, static_cast<char>('A' + i % 26));
    std::string kb = Key(i * 13 % 2000);
    std::string kc = std::string(30, 'x') + Key(i * 7 % 2000);
    keyed::IndexInsert(kit, a, i, ka);
    keyed::IndexInsert(kit, b, i, kb);
    keyed::IndexInsert(kit, c, i, kc);
    in_a.push_back({ka, i});
    in_b.push_back({kb, i});
    in_c.push_back({kc, i});
    if (i % 500 == 0) keyed::IndexFlush(kit, b);
  }
  std::sort(in_a.begin(), in_a.end());
  std::sort(in_b.begin(), in_b.end());
  std::sort(in_c.begin(), in_c.end());
  EXPECT_EQ(keyed_test::StepAll(kit, a), in_a);
  EXPECT_EQ(keyed_test::StepAll(kit, b), in_b);
  EXPECT_EQ(keyed_test::StepAll(kit, c), in_c);
  keyed::IndexClose(kit, a);
  keyed::IndexClose(kit, b);
  keyed::IndexClose(kit, c);
  const struct {
    const char* name;
    int k;
    const std::vector<Entry>* expected;
  } files[] = {{"A.IX", 1, &in_a}, {"B.IX", 9, &in_b}, {"C.IX", 40, &in_c}};
  for (const auto& f : files) {
    std::vector<Entry> entries;
    EXPECT_EQ(keyed_test::CheckIndex(f.name, f.k, &entries, nullptr), std::vector<std::string>{})
        << f.name;
    EXPECT_EQ(entries, *f.expected) << f.name;
  }
  EXPECT_FALSE(Reported());
}

TEST_F(PageCacheTest, CreateOnAnOpenIndexGivesUpItsCachedPages) {
  keyed::IndexFile index;
  keyed::IndexCreate(kit, index, "AFRESH.IX", 9, true);
  Fill(index, 1, 400);  // pages in the cache, none written yet
  const uint64_t writes = Writes();
  keyed::IndexCreate(kit, index, "AFRESH.IX", 9, true);
  EXPECT_TRUE(kit.StatusOk);
  EXPECT_EQ(Writes(), writes + 1);  // only the new header
  int32_t record = 0;
  std::string key;
  keyed::IndexStepNext(kit, index, record, key);
  EXPECT_FALSE(kit.StatusOk);
  // Work on the new index and on another one pushes buffers out: none of the old pages
  // may reach a file.
  keyed::IndexFile other;
  keyed::IndexCreate(kit, other, "OTHER.IX", 40, true);
  for (int i = 1; i <= 600; ++i) {
    std::string k = Key(i);
    keyed::IndexInsert(kit, other, i, k);
  }
  Fill(index, 1000, 1002);
  keyed::IndexClose(kit, index);
  keyed::IndexClose(kit, other);
  EXPECT_EQ(keyed_test::ReadBytes("AFRESH.IX").size(), 2u * keyed::PageSize(9));
  std::vector<Entry> entries;
  EXPECT_EQ(keyed_test::CheckIndex("AFRESH.IX", 9, &entries, nullptr), std::vector<std::string>{});
  EXPECT_EQ(entries, (std::vector<Entry>{{Key(1000), 1000}, {Key(1001), 1001}, {Key(1002), 1002}}));
}

TEST_F(PageCacheTest, CreateOverAFlushedIndexWritesNoneOfItsPages) {
  keyed::IndexFile index;
  keyed::IndexCreate(kit, index, "KEPT.IX", 9, true);
  Fill(index, 1, 300);
  keyed::IndexFlush(kit, index);  // clean copies stay in the cache
  Fill(index, 301, 320);          // and some of them change again
  const std::vector<uint8_t> flushed = keyed_test::ReadBytes("KEPT.IX");
  const uint64_t writes = Writes();
  const uint64_t reads = Reads();
  keyed::IndexCreate(kit, index, "KEPT.IX", 9, true);
  EXPECT_EQ(Writes(), writes + 1);  // only the new header
  int32_t record = 0;
  std::string key;
  keyed::IndexStepNext(kit, index, record, key);
  EXPECT_FALSE(kit.StatusOk);
  Fill(index, 500, 501);
  keyed::IndexFlush(kit, index);
  EXPECT_EQ(Reads(), reads);  // the new tree's pages were never read, old ones never served
  EXPECT_EQ(keyed_test::StepAll(kit, index),
            (std::vector<Entry>{{Key(500), 500}, {Key(501), 501}}));
  keyed::IndexClose(kit, index);
  EXPECT_EQ(keyed_test::ReadBytes("KEPT.IX").size(), 2u * keyed::PageSize(9));
  EXPECT_GT(flushed.size(), 2u * keyed::PageSize(9));
}

// A closed index's pages leave the cache; the file opened next, under the same descriptor
// number or not, is read from the disk, never served from another file's pages.
TEST_F(PageCacheTest, AReopenedIndexReadsItsFileAfresh) {
  keyed::IndexFile first, second;
  keyed::IndexCreate(kit, first, "ONE.IX", 9, true);
  Fill(first, 1, 200);
  keyed::IndexFlush(kit, first);
  keyed::IndexClose(kit, first);
  keyed::IndexCreate(kit, second, "ONE.IX", 9, true);  // the same file, other entries
  Fill(second, 1000, 1199);
  keyed::IndexClose(kit, second);
  keyed::IndexOpen(kit, first, "ONE.IX", 9, true);
  ASSERT_TRUE(kit.StatusOk);
  const std::vector<Entry> entries = keyed_test::StepAll(kit, first);
  ASSERT_EQ(entries.size(), 200u);
  EXPECT_EQ(entries.front(), (Entry{Key(1000), 1000}));
  EXPECT_EQ(entries.back(), (Entry{Key(1199), 1199}));
  keyed::IndexClose(kit, first);
  EXPECT_FALSE(Reported());
}

// A look-up reads a leaf the cache lacks as it is stored, without taking a buffer for it: the
// inner pages it passed through stay cached and the next look-up reads only the leaf again.
// Every entry is found from such leaves, at each end of a leaf too, where the entry after the
// sought one lies on the next leaf; a step from the position a look-up left goes on from it.
TEST_F(PageCacheTest, LookUpsReadLeavesOutsideTheCacheAsStoredAndKeepInnerPages) {
  keyed::IndexFile index;
  keyed::IndexCreate(kit, index, "TALL.IX", 9, true);
  Fill(index, 1, 3000);  // three levels, far more pages than buffers
  keyed::IndexFlush(kit, index);
  keyed::IndexClose(kit, index);
  keyed::IndexOpen(kit, index, "TALL.IX", 9, true);
  ASSERT_TRUE(kit.StatusOk);
  int32_t record = 0;
  std::string key;
  uint64_t before = Reads();
  keyed::IndexFindExact(kit, index, record, key = Key(1500));
  ASSERT_TRUE(kit.StatusOk);
  EXPECT_EQ(record, 1500);
  EXPECT_EQ(Reads() - before, 3u);  // root, inner page, leaf
  before = Reads();
  keyed::IndexFindExact(kit, index, record, key = Key(1500));
  EXPECT_EQ(record, 1500);
  EXPECT_EQ(Reads() - before, 1u);  // the leaf alone
  keyed::IndexStepNext(kit, index, record, key);
  EXPECT_TRUE(kit.StatusOk);
  EXPECT_EQ(record, 1501);
  for (int i = 1; i <= 3000; ++i) {
    keyed::IndexFindExact(kit, index, record = 0, key = Key(i));
    ASSERT_TRUE(kit.StatusOk && record == i) << "exact " << i << ": " << record;
    keyed::IndexFindAtLeast(kit, index, record = 0, key = Key(i) + "5");  // after Key(i)
    ASSERT_EQ(kit.StatusOk, i < 3000) << "at least after " << i;
    if (i < 3000) ASSERT_TRUE(record == i + 1 && key == Key(i + 1)) << "after " << i;
    keyed::IndexFindExact(kit, index, record, key = Key(i) + "5");
    ASSERT_FALSE(kit.StatusOk) << "absent after " << i;
  }
  keyed::IndexFindAtLeast(kit, index, record = 0, key = Key(0));
  EXPECT_TRUE(kit.StatusOk && record == 1);
  keyed::IndexClose(kit, index);
  EXPECT_FALSE(Reported());
}

}  // namespace

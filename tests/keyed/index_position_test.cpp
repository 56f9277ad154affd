// The current position and the look-up answers the programs rely on.
#include <gtest/gtest.h>

#include "keyed/keyed.h"
#include "keyed_test_support.h"

namespace {

using keyed_test::Entry;

// The helpers below hand each answer back as a value for comparison. The current position lives in
// index.path, and an empty path means that there is none.
class IndexPositionTest : public keyed_test::KitTest {
 protected:
  void Open(bool duplicates = true, uint8_t key_length = 9) {
    keyed::IndexCreate(kit, index, "POS.IX", key_length, duplicates);
  }
  // The key is taken by value because IndexInsert may cut the variable it is given.
  bool Insert(int32_t record, std::string key) {
    keyed::IndexInsert(kit, index, record, key);
    return kit.StatusOk;
  }
  // Each call returns (answer, key, record) as the variables stand afterwards.
  struct Answer {
    bool ok;
    std::string key;
    int32_t record;
    friend bool operator==(const Answer&, const Answer&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Answer& a) {
      return out << (a.ok ? "true " : "false ") << '"' << a.key << "\" " << a.record;
    }
  };
  // The four look-up operations share one signature, so one helper serves them. Key and record are
  // copies that the operation may overwrite; the defaults "?" and -1 are values no test stores, so
  // seeing them again means the variables were left alone.
  Answer Call(void (*op)(keyed::Kit&, keyed::IndexFile&, int32_t&, std::string&),
              std::string key = "?", int32_t record = -1) {
    op(kit, index, record, key);
    return {kit.StatusOk, key, record};
  }
  Answer Next() { return Call(keyed::IndexStepNext); }
  Answer Prev() { return Call(keyed::IndexStepPrev); }
  Answer Exact(std::string key) { return Call(keyed::IndexFindExact, key); }
  Answer AtLeast(std::string key) { return Call(keyed::IndexFindAtLeast, key); }

  keyed::IndexFile index;
};

TEST_F(IndexPositionTest, EmptyIndexFindsNothing) {
  Open();
  for (auto op : {keyed::IndexStepNext, keyed::IndexStepPrev, keyed::IndexFindExact,
                  keyed::IndexFindAtLeast}) {
    // Set to true so that false has to come from this very call.
    kit.StatusOk = true;
    EXPECT_EQ(Call(op, "abc", 5), (Answer{false, "abc", 5}));
    EXPECT_TRUE(index.path.empty());
  }
}

TEST_F(IndexPositionTest, SteppingOffEitherEndStartsAgainFromTheOtherEnd) {
  Open();
  Insert(1, "b");
  Insert(2, "c");
  Insert(3, "a");
  // Without a position, as after the inserts, Next begins at the first entry. Stepping off the end
  // leaves the variables alone and clears the position, so the following Next begins at the front
  // again.
  EXPECT_EQ(Next(), (Answer{true, "a", 3}));
  EXPECT_EQ(Next(), (Answer{true, "b", 1}));
  EXPECT_EQ(Next(), (Answer{true, "c", 2}));
  EXPECT_EQ(Next(), (Answer{false, "?", -1}));
  EXPECT_EQ(Next(), (Answer{true, "a", 3}));
  EXPECT_EQ(Prev(), (Answer{false, "?", -1}));
  // The failed step off the front cleared the position, and Prev without one begins at the last
  // entry.
  EXPECT_EQ(Prev(), (Answer{true, "c", 2}));
  EXPECT_EQ(Prev(), (Answer{true, "b", 1}));
}

TEST_F(IndexPositionTest, DuplicatesSortByRecordAndExactFindsTheSmallest) {
  Open();
  EXPECT_TRUE(Insert(30, "same"));
  EXPECT_TRUE(Insert(10, "same"));
  EXPECT_TRUE(Insert(20, "same"));
  EXPECT_TRUE(Insert(5, "samf"));
  EXPECT_FALSE(Insert(10, "same"));  // the identical pair
  EXPECT_EQ(Exact("same"), (Answer{true, "same", 10}));
  EXPECT_EQ(Next(), (Answer{true, "same", 20}));
  EXPECT_EQ(Next(), (Answer{true, "same", 30}));
  EXPECT_EQ(Next(), (Answer{true, "samf", 5}));
  EXPECT_EQ(Exact("same"), (Answer{true, "same", 10}));
  EXPECT_EQ(Prev(), (Answer{false, "?", -1}));
}

TEST_F(IndexPositionTest, AbsentKeyLeavesThePositionOnTheNextGreaterEntry) {
  Open();
  Insert(1, "apple");
  Insert(2, "cherry");
  Insert(3, "damson");
  // With duplicates allowed, a failed exact look-up still loads the next greater entry into the
  // variables, so a caller must test the status, not the key.
  EXPECT_EQ(Exact("banana"), (Answer{false, "cherry", 2}));
  EXPECT_EQ(Next(), (Answer{true, "damson", 3}));
  EXPECT_EQ(Exact("zebra"), (Answer{false, "zebra", -1}));
  EXPECT_TRUE(index.path.empty());
  EXPECT_EQ(Next(), (Answer{true, "apple", 1}));
  // A proper prefix sorts first; bytes compare unsigned.
  EXPECT_EQ(AtLeast("app"), (Answer{true, "apple", 1}));
  EXPECT_EQ(AtLeast("cherry"), (Answer{true, "cherry", 2}));
  EXPECT_EQ(AtLeast("e"), (Answer{false, "e", -1}));
  EXPECT_TRUE(index.path.empty());
  // The byte E9 is above 'e' (65 hex) when compared unsigned; as a signed char it would be
  // negative and sort in front of it.
  Insert(4, "\xE9t\xE9");
  EXPECT_EQ(AtLeast("e"), (Answer{true, "\xE9t\xE9", 4}));
}

TEST_F(IndexPositionTest, KeysAreCutToTheKeyLengthInTheCallersVariable) {
  Open(true, 4);
  std::string key = "abcdefgh";
  keyed::IndexInsert(kit, index, 1, key);
  EXPECT_TRUE(kit.StatusOk);
  EXPECT_EQ(key, "abcd");
  EXPECT_EQ(Exact("abcdXYZ"), (Answer{true, "abcd", 1}));
  EXPECT_EQ(AtLeast("abcdXYZ"), (Answer{true, "abcd", 1}));
  key = "abcdQQ";
  int32_t record = 1;
  keyed::IndexRemove(kit, index, record, key);
  EXPECT_TRUE(kit.StatusOk);
  EXPECT_EQ(key, "abcd");
}

TEST_F(IndexPositionTest, InsertAndRemoveClearThePositionFlushAndReadsKeepIt) {
  Open();
  // Record i gets the key k followed by 1000 + i, for example 100 with k1100, so key order and
  // record order agree.
  for (int i = 1; i <= 200; ++i) Insert(i, "k" + std::to_string(1000 + i));
  EXPECT_EQ(Exact("k1100"), (Answer{true, "k1100", 100}));
  // The new entry sorts just after k1100, yet Next goes back to k1001: the insert drops the path,
  // which items moved between pages could have made stale.
  Insert(500, "k1100x");
  EXPECT_EQ(Next(), (Answer{true, "k1001", 1}));
  EXPECT_EQ(Exact("k1150"), (Answer{true, "k1150", 150}));
  std::string key = "k1020";
  int32_t record = 20;
  keyed::IndexRemove(kit, index, record, key);
  EXPECT_EQ(Next(), (Answer{true, "k1001", 1}));
  // An absent pair changes nothing and still clears the position.
  EXPECT_EQ(Exact("k1150"), (Answer{true, "k1150", 150}));
  // The entry for k1150 has record 150, so the pair with 999 is absent.
  record = 999;
  keyed::IndexRemove(kit, index, record, key = "k1150");
  EXPECT_FALSE(kit.StatusOk);
  EXPECT_EQ(Next(), (Answer{true, "k1001", 1}));

  EXPECT_EQ(Exact("k1150"), (Answer{true, "k1150", 150}));
  keyed::IndexFlush(kit, index);
  keyed::DataFile data;
  std::vector<uint8_t> r(20, 1);
  int32_t n = 0;
  keyed::DataCreate(kit, data, "POS.DAT", 20);
  keyed::DataAppend(kit, data, n, r.data());
  keyed::DataRead(kit, data, n, r.data());
  keyed::DataClose(kit, data);
  EXPECT_EQ(Next(), (Answer{true, "k1151", 151}));
  EXPECT_EQ(Prev(), (Answer{true, "k1150", 150}));
  keyed::IndexClose(kit, index);
  keyed::IndexOpen(kit, index, "POS.IX", 9, true);
  EXPECT_EQ(Next(), (Answer{true, "k1001", 1}));
}

TEST_F(IndexPositionTest, StepsCrossPageBoundariesBothWays) {
  Open();
  std::vector<Entry> expected;
  for (int i = 1; i <= 3000; ++i) {
    // Multiplication and remainder run before the addition. As 7 and 3001 have no common factor, i
    // from 1 to 3000 gives each value from 1 to 3000 once, out of order: 1 gives 100007, 429 gives
    // 100002. Six digits throughout make text order equal number order.
    const std::string k = std::to_string(100000 + i * 7 % 3001);
    Insert(i, k);
    expected.push_back({k, i});
  }
  std::sort(expected.begin(), expected.end());
  std::vector<Entry> forward, backward;
  for (Answer a = Next(); a.ok; a = Next()) forward.push_back({a.key, a.record});
  // The forward loop ended with a failed step that cleared the position, so this one starts at the
  // last entry.
  for (Answer a = Prev(); a.ok; a = Prev()) backward.push_back({a.key, a.record});
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, expected);
  EXPECT_EQ(backward, expected);
  // From a found entry in an inner page both ways.
  for (size_t i = 1; i + 1 < expected.size(); i += 97) {
    EXPECT_EQ(Exact(expected[i].key), (Answer{true, expected[i].key, expected[i].record}));
    EXPECT_EQ(Prev(), (Answer{true, expected[i - 1].key, expected[i - 1].record}));
    EXPECT_EQ(Next(), (Answer{true, expected[i].key, expected[i].record}));
    EXPECT_EQ(Next(), (Answer{true, expected[i + 1].key, expected[i + 1].record}));
  }
}

TEST_F(IndexPositionTest, WithoutDuplicatesTheKeyAloneNamesTheEntry) {
  Open(/*duplicates=*/false);
  EXPECT_TRUE(Insert(7, "m"));
  EXPECT_FALSE(Insert(8, "m"));
  EXPECT_TRUE(Insert(9, "p"));
  EXPECT_EQ(Exact("m"), (Answer{true, "m", 7}));
  // Not found: the position stands on the greatest smaller entry.
  EXPECT_EQ(Exact("n"), (Answer{false, "n", -1}));
  // Standing on m, Next gives p. The failed look-up kept n and -1 in the variables, unlike with
  // duplicates, where the next greater entry is loaded.
  EXPECT_EQ(Next(), (Answer{true, "p", 9}));
  EXPECT_EQ(Exact("a"), (Answer{false, "a", -1}));
  EXPECT_TRUE(index.path.empty());
  EXPECT_EQ(AtLeast("n"), (Answer{true, "p", 9}));
  std::string key = "m";
  int32_t record = 0;
  keyed::IndexRemove(kit, index, record, key);
  EXPECT_TRUE(kit.StatusOk);
  EXPECT_EQ(record, 7);  // the removed entry's record number comes back
}

TEST_F(IndexPositionTest, IdenticalPairLeavesTheFileUnchanged) {
  Open();
  // The remainder gives seven keys, key0 to key6, shared by 120 records; 50 % 7 is 1, so record 50
  // with key1 is already there.
  for (int i = 1; i <= 120; ++i) Insert(i, "key" + std::to_string(i % 7));
  keyed::IndexFlush(kit, index);
  const std::vector<uint8_t> before = keyed_test::ReadBytes("POS.IX");
  // Counted after a flush, so that no page of the set-up is left to be written later and mistaken
  // for a change.
  const uint64_t writes = keyed::SeamCallCount(kit.seam, keyed::SeamCall::kWrite);
  EXPECT_FALSE(Insert(50, "key1"));
  keyed::IndexFlush(kit, index);
  EXPECT_EQ(keyed::SeamCallCount(kit.seam, keyed::SeamCall::kWrite),
            writes);  // not even the header
  EXPECT_EQ(keyed_test::ReadBytes("POS.IX"), before);
}

TEST_F(IndexPositionTest, ClosedIndexLooksEmptyAndKeepsTheSoughtKey) {
  keyed::IndexOpen(kit, index, "ABSENT.IX", 10, true);
  EXPECT_FALSE(kit.StatusOk);
  // The twelve letters come back whole although the key length is 10: a look-up on a closed index
  // does not cut the key.
  EXPECT_EQ(Exact("ABCDEFGHIJKL"), (Answer{false, "ABCDEFGHIJKL", -1}));
  EXPECT_EQ(Next(), (Answer{false, "?", -1}));
  EXPECT_FALSE(Reported());
  keyed::IndexClose(kit, index);  // its header cannot be written
  EXPECT_TRUE(Reported());
  EXPECT_EQ(kit.last_error, keyed::kErrorNotOpen);
}

}  // namespace

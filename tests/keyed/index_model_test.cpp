// The tree against a plain model: thousands of random operations on (key, record number)
// entries, every answer, key and record number compared, the file checked after each flush.
// A run prints its seed; KEYED_MODEL_SEED=<seed> replays it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <set>

#include "keyed/keyed.h"
#include "keyed_test_support.h"

namespace {

using keyed_test::Entry;

struct ModelCase {
  uint8_t key_length;
  bool duplicates;
  int bulk;   // entries put in first, in ascending order, so that pages are least full
  int depth;  // the tree's depth after them
  int operations;
  bool mapped = true;   // false: the files are not mapped, every transfer is a system call
  int cache_pages = 0;  // a cap on the page cache (0: the kit's), so that most pages are out
};

std::ostream& operator<<(std::ostream& out, const ModelCase& c) {
  return out << "K=" << int(c.key_length) << (c.duplicates ? " dups" : " unique")
             << (c.mapped ? "" : " unmapped")
             << (c.cache_pages ? " cache " + std::to_string(c.cache_pages) : "");
}

// Entry order: with duplicates key then record number, without them the key alone.
struct EntryLess {
  bool duplicates;
  bool operator()(const Entry& a, const Entry& b) const {
    return duplicates ? a < b : Entry{a.key, 0} < Entry{b.key, 0};
  }
};

uint64_t SeedFor(const ModelCase& c) {
  if (const char* s = std::getenv("KEYED_MODEL_SEED")) return std::strtoull(s, nullptr, 10);
  return std::random_device{}() ^ (uint64_t{c.key_length} << 40);
}

class IndexModelTest : public keyed_test::KitTest, public testing::WithParamInterface<ModelCase> {
 protected:
  IndexModelTest()
      : c(GetParam()), seed(SeedFor(c)), random(seed), model(EntryLess{c.duplicates}) {}

  std::string RandomKey(int extra = 2) {
    static const char kAlphabet[] = {'\0', 'A', 'B', 'a', '\x7F', '\x80', '\xFF'};
    const int length = std::uniform_int_distribution<int>(0, c.key_length + extra)(random);
    std::string key;
    for (int i = 0; i < length; ++i) key += kAlphabet[random() % sizeof kAlphabet];
    return key;
  }
  int32_t RandomRecord() {
    if (random() % 20 == 0) return -static_cast<int32_t>(random() % 1000) - 1;
    return static_cast<int32_t>(random() % 2000000000) + 1;
  }
  std::string Cut(std::string key) const {
    if (key.size() > c.key_length) key.resize(c.key_length);
    return key;
  }
  // An entry of the model near a random one (the model must not be empty).
  Entry SomeEntry() {
    auto it = model.lower_bound({RandomKey(), RandomRecord()});
    return it == model.end() ? *model.begin() : *it;
  }
  // A key that is in the model, or a random one.
  std::string SomeKey() {
    if (!model.empty() && random() % 3 != 0) return SomeEntry().key;
    return RandomKey();
  }

  // Answers the variables must hold after an operation, for the comparison.
  void Expect(const char* what, bool ok, const Entry& vars) {
    ASSERT_EQ(kit.StatusOk, ok) << what << " after " << done << " operations";
    ASSERT_EQ(key, vars.key) << what << " after " << done << " operations";
    ASSERT_EQ(record, vars.record) << what << " after " << done << " operations";
    ASSERT_FALSE(Reported()) << "fatal error " << kit.last_error;
  }

  void Insert(const Entry& e) {
    key = e.key;
    record = 0;
    keyed::IndexInsert(kit, index, e.record, key);
    const bool ok = model.insert({Cut(e.key), e.record}).second;
    position.reset();
    Expect("insert", ok, {Cut(e.key), 0});
  }

  void Remove(const Entry& e) {
    key = e.key;
    record = e.record;
    keyed::IndexRemove(kit, index, record, key);
    auto it = model.find({Cut(e.key), e.record});
    const bool ok = it != model.end();
    Entry vars{Cut(e.key), e.record};
    if (ok && !c.duplicates) vars.record = it->record;
    if (ok) model.erase(it);
    position.reset();
    Expect("remove", ok, vars);
  }

  void Find(bool at_least) {
    const std::string sought = SomeKey();
    key = sought;
    record = -7;
    if (at_least)
      keyed::IndexFindAtLeast(kit, index, record, key);
    else
      keyed::IndexFindExact(kit, index, record, key);
    const std::string k = Cut(sought);
    auto it = model.lower_bound({k, 0});
    Entry vars{k, -7};
    bool ok;
    if (!at_least && !c.duplicates) {
      // Without duplicates a failed exact look-up stands on the greatest smaller entry.
      ok = it != model.end() && it->key == k;
      if (ok) vars.record = it->record;
      if (ok)
        position = *it;
      else if (it != model.begin())
        position = *std::prev(it);
      else
        position.reset();
    } else if (it == model.end()) {
      ok = false;
      position.reset();
    } else {
      ok = at_least || it->key == k;
      vars = *it;
      position = *it;
    }
    Expect(at_least ? "find at least" : "find exact", ok, vars);
  }

  void Step(bool next) {
    const Entry vars{key, record};
    if (next)
      keyed::IndexStepNext(kit, index, record, key);
    else
      keyed::IndexStepPrev(kit, index, record, key);
    auto it = model.end();
    if (next) {
      it = position ? model.upper_bound(*position) : model.begin();
    } else {
      auto at = position ? model.lower_bound(*position) : model.end();
      if (at != model.begin()) it = std::prev(at);
    }
    if (it == model.end()) {
      position.reset();
      Expect(next ? "step next" : "step prev", false, vars);
    } else {
      position = *it;
      Expect(next ? "step next" : "step prev", true, *it);
    }
  }

  void FlushAndCheck() {
    keyed::IndexFlush(kit, index);
    std::vector<Entry> entries;
    int depth = 0;
    ASSERT_EQ(keyed_test::CheckIndex(kName, c.key_length, &entries, &depth),
              std::vector<std::string>{})
        << "after " << done << " operations";
    ASSERT_TRUE(std::equal(entries.begin(), entries.end(), model.begin(), model.end()))
        << "the file holds " << entries.size() << " entries, the model " << model.size();
    max_depth = std::max(max_depth, depth);
  }

  void Reopen() {
    keyed::IndexClose(kit, index);
    keyed::IndexOpen(kit, index, kName, c.key_length, c.duplicates);
    ASSERT_TRUE(kit.StatusOk);
    position.reset();
  }

  static constexpr const char* kName = "MODEL.IX";
  const ModelCase c;
  const uint64_t seed;
  std::mt19937_64 random;
  std::set<Entry, EntryLess> model;
  std::optional<Entry> position;
  keyed::IndexFile index;
  std::string key;
  int32_t record = 0;
  int done = 0;
  int max_depth = 0;
};

TEST_P(IndexModelTest, AgreesWithTheModel) {
  std::cout << "[ seed     ] " << c << ": KEYED_MODEL_SEED=" << seed << "\n";
  SCOPED_TRACE("KEYED_MODEL_SEED=" + std::to_string(seed));
  kit.seam.map_files = c.mapped;
  if (c.cache_pages) ASSERT_TRUE(keyed::KitLimitPageCache(kit, c.cache_pages));
  keyed::IndexCreate(kit, index, kName, c.key_length, c.duplicates);

  // Ascending insertion leaves every page but the last of each level at 25 items.
  std::set<Entry, EntryLess> bulk(EntryLess{c.duplicates});
  while (static_cast<int>(bulk.size()) < c.bulk) bulk.insert({Cut(RandomKey(0)), RandomRecord()});
  for (const Entry& e : bulk) {
    std::string k = e.key;
    keyed::IndexInsert(kit, index, e.record, k);
    ASSERT_TRUE(kit.StatusOk);
  }
  model = bulk;
  FlushAndCheck();
  EXPECT_EQ(max_depth, c.depth);

  for (done = 0; done < c.operations; ++done) {
    // The first half grows the tree, the second half shrinks it, down to empty for the
    // smaller trees, so that splits and merges happen at every level.
    const bool growing = done < c.operations / 2;
    const int op = static_cast<int>(random() % 100);
    const bool any = !model.empty();
    if (op < (growing ? 25 : 5)) {
      Insert({RandomKey(), RandomRecord()});
    } else if (op < 30 && any) {
      Insert(SomeEntry());  // an equal entry is refused
    } else if (op < 35) {
      Remove({RandomKey(), RandomRecord()});  // mostly absent
    } else if (op < (growing ? 50 : 75) && any) {
      Remove(SomeEntry());
    } else if (op < 80) {
      Find(false);
    } else if (op < 85) {
      Find(true);
    } else if (op < 92) {
      for (int n = 1 + random() % 6; n > 0; --n) Step(true);
    } else if (op < 98) {
      for (int n = 1 + random() % 6; n > 0; --n) Step(false);
    } else if (op < 99) {
      FlushAndCheck();
    } else {
      Reopen();
    }
    if (HasFatalFailure()) return;
  }
  FlushAndCheck();
  keyed::IndexClose(kit, index);
  std::cout << "[ seed     ] depth up to " << max_depth << ", " << model.size()
            << " entries at the end\n";
}

INSTANTIATE_TEST_SUITE_P(
    KeyLengths, IndexModelTest,
    testing::Values(ModelCase{1, true, 36000, 4, 4000}, ModelCase{9, true, 1400, 3, 12000},
                    ModelCase{10, true, 1400, 3, 12000}, ModelCase{40, true, 36000, 4, 4000},
                    ModelCase{9, false, 1400, 3, 4000}, ModelCase{9, true, 1400, 3, 12000, false},
                    ModelCase{9, true, 1400, 3, 12000, true, 6},
                    ModelCase{40, false, 36000, 4, 4000, true, 8}),
    [](const testing::TestParamInfo<ModelCase>& info) {
      return "K" + std::to_string(info.param.key_length) +
             (info.param.duplicates ? "Duplicates" : "Unique") +
             (info.param.mapped ? "" : "Unmapped") + (info.param.cache_pages ? "SmallCache" : "");
    });

}  // namespace

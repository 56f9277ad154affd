// A decoded page's items against a plain list: inserts and removals at random places must
// leave every item where the list has it with its key head beside it, a search's answer the
// list's, and the bytes the page encodes to those of the list's page.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "keyed/index_tree.h"
#include "keyed/kit_internal.h"
#include "keyed/page_cache.h"

namespace {

using keyed::Page;
using keyed::PageItem;

// A short alphabet with a zero byte: keys that tie in their first eight bytes, and keys that
// differ from a shorter one only by zeros after it, are common.
std::string RandomKey(std::mt19937& random, int key_length) {
  static const char kAlphabet[] = {'\0', 'A', 'B'};
  std::string key(random() % (key_length + 1), ' ');
  for (char& c : key) c = kAlphabet[random() % sizeof kAlphabet];
  return key;
}

PageItem MakeItem(std::mt19937& random, int key_length) {
  PageItem item;
  item.record = static_cast<int32_t>(random() % 100000) + 1;
  item.child = static_cast<int32_t>(random() % 900) + 1;
  item.SetKey(RandomKey(random, key_length));
  return item;
}

// Every item where the list has it, and its head the head of its key.
void ExpectAgrees(const Page& page, const std::vector<PageItem>& list, const char* after) {
  ASSERT_EQ(page.count, static_cast<int>(list.size())) << after;
  for (int i = 1; i <= page.count; ++i) {
    const PageItem& want = list[static_cast<size_t>(i - 1)];
    ASSERT_EQ(page.items[i].Key(), want.Key()) << after << ", item " << i;
    ASSERT_EQ(page.items[i].record, want.record) << after << ", item " << i;
    ASSERT_EQ(page.items[i].child, want.child) << after << ", item " << i;
    ASSERT_EQ(page.heads[i], keyed::KeyHead(want)) << after << ", item " << i;
  }
}

// The page the list describes, built in entry order as a fresh decode would have it.
std::vector<uint8_t> EncodedList(const std::vector<PageItem>& list, int32_t leftmost,
                                 int key_length) {
  Page page;
  page.items[0].child = leftmost;
  for (const PageItem& item : list) keyed::InsertItem(page, page.count + 1, item);
  std::vector<uint8_t> bytes(keyed::kWorkBufferSize, 0xEE);
  keyed::EncodePage(page, key_length, bytes.data());
  bytes.resize(keyed::PageSize(key_length));
  return bytes;
}

TEST(PageItemsTest, InsertsAndRemovesAnywhereKeepItemsHeadsAndTheStoredBytes) {
  for (const int key_length : {9, 40}) {
    std::mt19937 random(1000 + key_length);
    Page page;
    page.items[0].child = 7;
    std::vector<PageItem> list;
    for (int step = 0; step < 20000; ++step) {
      const int roll = static_cast<int>(random() % 100);
      const bool grow = list.empty() || (list.size() < keyed::kPageItems + 1 && roll < 50);
      if (grow) {
        // At its place in entry order, so that the page can be searched.
        const PageItem item = MakeItem(random, key_length);
        const keyed::SoughtKey key(item.Key());
        int at = 1;
        while (at <= static_cast<int>(list.size()) &&
               keyed::CompareEntry(list[static_cast<size_t>(at - 1)], key, item.record, true) < 0)
          ++at;
        keyed::InsertItem(page, at, item);
        list.insert(list.begin() + (at - 1), item);
        ASSERT_NO_FATAL_FAILURE(ExpectAgrees(page, list, "insert"));
      } else {
        // The last item and the first are each taken often: an off-by-one shows at the ends.
        const int pick = static_cast<int>(random() % 4);
        const int n = static_cast<int>(list.size());
        const int at = pick == 0 ? n : pick == 1 ? 1 : 1 + static_cast<int>(random() % n);
        keyed::RemoveItem(page, at);
        list.erase(list.begin() + (at - 1));
        ASSERT_NO_FATAL_FAILURE(ExpectAgrees(page, list, "remove"));
      }
      // A search for a random entry, or for one that is there, answers as the list does.
      std::string sought_key = RandomKey(random, key_length);
      int32_t sought_record = static_cast<int32_t>(random() % 100000) + 1;
      if (!list.empty() && random() % 2 == 0) {
        const PageItem& there = list[random() % list.size()];
        sought_key = std::string(there.Key());
        sought_record = there.record;
      }
      const keyed::SoughtKey sought(sought_key);
      const bool duplicates = random() % 2 == 0;
      int below = 0;
      bool equal = false;
      for (const PageItem& item : list) {
        const int c = keyed::CompareEntry(item, sought, sought_record, duplicates);
        below += c < 0;
        equal |= c == 0;
      }
      const keyed::PageSearch s = keyed::SearchPage(page, sought, sought_record, duplicates);
      ASSERT_EQ(s.found, equal) << "step " << step;
      // Without duplicates a page may hold one key twice here, which a tree never does; the
      // search then finds either. Otherwise the place is the list's.
      if (!s.found || duplicates) {
        ASSERT_EQ(s.index, below + (s.found ? 1 : 0)) << "step " << step;
      } else {
        ASSERT_EQ(keyed::CompareEntry(page.items[s.index], sought, sought_record, false), 0);
      }
      if (step % 97 == 0 && !list.empty() && list.size() <= keyed::kPageItems) {
        std::vector<uint8_t> bytes(keyed::kWorkBufferSize, 0xEE);
        keyed::EncodePage(page, key_length, bytes.data());
        bytes.resize(keyed::PageSize(key_length));
        ASSERT_EQ(bytes, EncodedList(list, 7, key_length)) << "step " << step;
      }
    }
  }
}

}  // namespace

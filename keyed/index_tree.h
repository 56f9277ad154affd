// What the index operations share: entry order, the search within a page, and the descent
// step that guards against damaged trees. Not for callers of the layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "keyed/keyed.h"
#include "keyed/page_cache.h"

namespace keyed {

// Entry order: keys as unsigned bytes, a proper prefix first; with duplicates, then record
// numbers (signed). Negative, zero or positive as `item` is below, equal to or above the
// sought entry.
inline int CompareEntry(const PageItem& item, std::string_view key, int32_t record,
                        bool duplicates) {
  const size_t n = std::min<size_t>(item.key_length, key.size());
  if (const int c = n == 0 ? 0 : std::memcmp(item.key, key.data(), n); c != 0)
    return c < 0 ? -1 : 1;  // memcmp orders unsigned bytes
  if (item.key_length != key.size()) return item.key_length < key.size() ? -1 : 1;
  if (!duplicates || item.record == record) return 0;
  return item.record < record ? -1 : 1;
}

struct PageSearch {
  bool found = false;
  int index = 0;  // found: the item; otherwise the number of items smaller than the entry
};

// Binary search over items 1..count: the probe narrows `high` when it is not smaller and
// `low` when it is not greater, so an equal probe moves both and leaves low - high = 2.
inline PageSearch SearchPage(const Page& page, std::string_view key, int32_t record,
                             bool duplicates) {
  int low = 1;
  int high = page.count;
  while (low <= high) {
    const int probe = (low + high) / 2;
    const int c = CompareEntry(page.items[probe], key, record, duplicates);
    if (c >= 0) high = probe - 1;
    if (c <= 0) low = probe + 1;
  }
  if (low - high > 1) return {true, high + 1};
  return {false, high};
}

// Adds page `number` to the end of the index's path with item index `item` and returns it.
// A page already on the path means a descent that would not end: fatal 1006. Null after a
// fatal error.
CachedPage* EnterPage(Kit& kit, IndexFile& index, int32_t number, int item);

// The page of the path's deepest level, checked against its item index. Null after a fatal
// error.
CachedPage* DeepestPage(Kit& kit, IndexFile& index);

// Cuts the caller's key to the index's key length.
inline void CutKey(const IndexFile& index, std::string& key) {
  if (key.size() > index.key_length) key.resize(index.key_length);
}

inline bool IsOpen(const IndexFile& index) {
  return index.pages.handle >= 0 && index.id != 0;
}

// The step operations without the checks of the public ones; used by the look-ups.
bool StepNextEntry(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key);

}  // namespace keyed

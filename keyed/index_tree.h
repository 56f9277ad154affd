// What the index operations share: entry order, the search within a page, and the descent
// step that guards against damaged trees. Not for callers of the layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "keyed/keyed.h"
#include "keyed/kit_internal.h"
#include "keyed/page_cache.h"

namespace keyed {

// The key a search looks for, with zeros after it to a whole key's room, so that it is compared
// eight bytes at a time.
struct SoughtKey {
  uint8_t bytes[kMaxKeyLength] = {};
  int length = 0;
  explicit SoughtKey(std::string_view key)
      : length(static_cast<int>(std::min(key.size(), size_t{kMaxKeyLength}))) {
    if (length > 0) std::memcpy(bytes, key.data(), static_cast<size_t>(length));
  }
};

// Key order: unsigned bytes, a proper prefix first. `item` is `item_length` bytes at the start
// of a whole key's room (kMaxKeyLength readable bytes, whatever lies past the length). Negative,
// zero or positive as the item's key is below, equal to or above the sought one.
inline int CompareKey(const uint8_t* item, int item_length, const SoughtKey& key) {
  const int n = std::min(item_length, key.length);
  for (int at = 0; at < n; at += 8) {
    uint64_t a = OrderedWord(item + at);
    uint64_t b = OrderedWord(key.bytes + at);
    if (const int left = n - at; left < 8) {  // the bytes past the shorter key do not count
      const uint64_t mask = ~uint64_t{0} << (8 * (8 - left));
      a &= mask;
      b &= mask;
    }
    if (a != b) return a < b ? -1 : 1;
  }
  if (item_length != key.length) return item_length < key.length ? -1 : 1;
  return 0;
}

// Entry order: keys as CompareKey orders them; with duplicates, then record numbers (signed).
// Negative, zero or positive as the item is below, equal to or above the sought entry.
inline int CompareEntry(const uint8_t* item_key, int item_length, int32_t item_record,
                        const SoughtKey& key, int32_t record, bool duplicates) {
  if (const int c = CompareKey(item_key, item_length, key); c != 0) return c;
  if (!duplicates || item_record == record) return 0;
  return item_record < record ? -1 : 1;
}
inline int CompareEntry(const PageItem& item, const SoughtKey& key, int32_t record,
                        bool duplicates) {
  return CompareEntry(item.key, item.key_length, item.record, key, record, duplicates);
}

struct PageSearch {
  bool found = false;
  int index = 0;  // found: the item; otherwise the number of items smaller than the entry
};

// Binary search over items 1..count, `compare(i)` comparing item i with the sought entry: the
// probe narrows `high` when it is not smaller and `low` when it is not greater, so an equal
// probe moves both and leaves low - high = 2. `prefetch(i)` asks for item i ahead of its use:
// each probe names the two that may come next, so that on a page out of the processor's caches
// the next probe's item is on its way while this one is compared.
template <typename Compare, typename Prefetch>
PageSearch SearchItems(int count, Compare compare, Prefetch prefetch) {
  int low = 1;
  int high = count;
  while (low <= high) {
    const int probe = (low + high) / 2;
    if (low < probe) prefetch((low + probe - 1) / 2);
    if (probe < high) prefetch((probe + 1 + high) / 2);
    const int c = compare(probe);
    if (c >= 0) high = probe - 1;
    if (c <= 0) low = probe + 1;
  }
  if (low - high > 1) return {true, high + 1};
  return {false, high};
}

inline PageSearch SearchPage(const Page& page, const SoughtKey& key, int32_t record,
                             bool duplicates) {
  // The count and the heads of every item are asked for at once, a few lines, so that the
  // probes wait for one trip to memory rather than one each; an item itself is read only
  // where its head equals the sought key's.
  const auto first = reinterpret_cast<uintptr_t>(&page.count) & ~uintptr_t{63};
  const auto last = reinterpret_cast<uintptr_t>(&page.heads[kPageItems]);
  for (uintptr_t line = first; line <= last; line += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
  const uint64_t head = KeyHead(key.bytes, key.length);
  return SearchItems(
      page.count,
      [&](int i) {
        if (const uint64_t h = page.heads[i]; h != head) return h < head ? -1 : 1;
        return CompareEntry(page.items[i], key, record, duplicates);
      },
      [](int) {});
}

// Item `i` (1..count) of a leaf as stored (PageView::stored): its record number and its key;
// `sound` false when it breaks the format (a child, a key longer than the index's), which the
// caller reports as a damaged page.
struct StoredItem {
  int32_t record = 0;
  std::string_view key;
  bool sound = true;
};
inline int StoredCount(const uint8_t* bytes) {
  return bytes[0];
}
inline StoredItem StoredItemAt(const uint8_t* bytes, int key_length, int i) {
  const uint8_t* slot = bytes + 5 + static_cast<size_t>(i - 1) * (key_length + 9);
  if (slot[8] > key_length || GetInt32(slot + 4) != 0) return {0, {}, false};
  return {GetInt32(slot), std::string_view(reinterpret_cast<const char*>(slot + 9), slot[8])};
}

// SearchPage on a leaf as stored, `bytes` at the start of a buffer of kWorkBufferSize bytes
// (so that every key's whole room can be read); `sound` turns false when an item it read breaks
// the format.
inline PageSearch SearchStored(const uint8_t* bytes, int key_length, const SoughtKey& key,
                               int32_t record, bool duplicates, bool& sound) {
  return SearchItems(
      StoredCount(bytes),
      [&](int i) {
        const StoredItem item = StoredItemAt(bytes, key_length, i);
        sound = sound && item.sound;
        return CompareEntry(reinterpret_cast<const uint8_t*>(item.key.data()),
                            static_cast<int>(item.key.size()), item.record, key, record,
                            duplicates);
      },
      [&](int i) {
        __builtin_prefetch(bytes + 5 + static_cast<size_t>(i - 1) * (key_length + 9));
      });
}

// Adds page `number` to the end of the index's path with item index `item` and returns it.
// A page already on the path means a descent that would not end: fatal 1006. Null after a
// fatal error.
CachedPage* EnterPage(Kit& kit, IndexFile& index, int32_t number, int item);
// EnterPage for a look-up that only reads: a leaf outside the cache is viewed as stored
// (ViewPage). Both null after a fatal error.
PageView EnterView(Kit& kit, IndexFile& index, int32_t number, int item);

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

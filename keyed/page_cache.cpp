// The shared page cache and the page record format.
#include "keyed/page_cache.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

#include "keyed/kit_internal.h"
#include "keyed/log.h"

namespace keyed {
namespace {

// kKeyMasks[n]: n bytes of ones, then zeros, for clearing a key's room past its length.
static_assert(kMaxKeyLength % 8 == 0);
constexpr auto kKeyMasks = [] {
  std::array<std::array<uint8_t, kMaxKeyLength>, kMaxKeyLength + 1> masks{};
  for (int n = 0; n <= kMaxKeyLength; ++n)
    for (int j = 0; j < n; ++j) masks[n][j] = 0xFF;
  return masks;
}();

// DecodePage copies a whole key's room of every slot: the last one's ends inside the buffer.
static_assert(5 + kPageItems * (kMaxKeyLength + 9) <= kWorkBufferSize);

FileRef RefOf(const CachedPage& slot) {
  return {slot.handle, PageSize(slot.key_length), slot.file_name};
}

bool WriteBack(Kit& kit, CachedPage& slot) {
  if (!slot.changed) return true;
  uint8_t* work = WorkBuffer(kit);
  EncodePage(slot.page, slot.key_length, work);
  if (!WriteSlot(kit, RefOf(slot), slot.number, work)) return false;
  slot.changed = false;
  return true;
}

// The buffer of page `number` of the index `owner`, or -1.
int FindSlot(const PageCache& cache, int owner, int32_t number) {
  for (int i = 0; i < kPageCacheSize; ++i) {
    const SlotTag& tag = cache.tags[i];
    if (tag.number == number && tag.owner == owner) return i;
  }
  return -1;
}

// A free buffer, else the least recently used one, written back first when changed.
int TakeBuffer(Kit& kit) {
  PageCache& cache = *kit.cache;
  int victim = 0;
  for (int i = 0; i < kPageCacheSize; ++i) {
    const SlotTag& tag = cache.tags[i];
    if (tag.owner == 0) {
      victim = i;
      break;
    }
    if (tag.last_use < cache.tags[victim].last_use) victim = i;
  }
  if (cache.tags[victim].owner != 0 && !WriteBack(kit, cache.slots[victim])) return -1;
  cache.tags[victim].owner = 0;
  return victim;
}

CachedPage& Claim(Kit& kit, int at, IndexFile& index, int32_t number) {
  PageCache& cache = *kit.cache;
  cache.tags[at] = {index.id, number, ++cache.clock};
  CachedPage& slot = cache.slots[at];
  slot.number = number;
  slot.changed = false;
  slot.handle = index.pages.handle;
  slot.key_length = index.key_length;
  const size_t n = std::min(index.pages.name.size(), sizeof slot.file_name - 1);
  std::memcpy(slot.file_name, index.pages.name.data(), n);
  slot.file_name[n] = '\0';
  return slot;
}

void Drop(PageCache& cache, int owner, int32_t number) {
  const int at = FindSlot(cache, owner, number);
  if (at >= 0) cache.tags[at].owner = 0;
}

}  // namespace

void PageCacheDeleter::operator()(PageCache* cache) const {
  delete cache;
}

uint8_t* WorkBuffer(Kit& kit) {
  assert(kit.cache && "KitInit first");
  return kit.cache->work;
}

void KitInit(Kit& kit, FatalReporter reporter) {
  LogAbandon(kit);
  kit.reporter = std::move(reporter);
  kit.cache.reset();
  kit.StatusOk = true;
  kit.halted = false;
  kit.last_error = 0;
  // One block, once: the programs refuse to start without it.
  kit.cache.reset(new (std::nothrow) PageCache());
  if (!kit.cache) FatalError(kit, kErrorNoMemory, "", 0);
}

void KitRelease(Kit& kit) {
  LogAbandon(kit);
  kit.cache.reset();
}

CachedPage* FetchPage(Kit& kit, IndexFile& index, int32_t number) {
  PageCache& cache = *kit.cache;
  const int found = FindSlot(cache, index.id, number);
  if (found >= 0) {
    cache.tags[found].last_use = ++cache.clock;
    return &cache.slots[found];
  }
  if (number < 1 || number >= index.pages.record_count) {
    FatalError(kit, kErrorDamagedPage, index.pages.name, number);
    return nullptr;
  }
  const int at = TakeBuffer(kit);
  if (at < 0) return nullptr;
  uint8_t* work = WorkBuffer(kit);
  if (!ReadSlot(kit, keyed::RefOf(index.pages), number, work)) return nullptr;
  if (!DecodePage(work, index.key_length, index.pages.record_count, &cache.slots[at].page)) {
    FatalError(kit, kErrorDamagedPage, index.pages.name, number);
    return nullptr;
  }
  return &Claim(kit, at, index, number);
}

CachedPage* NewPage(Kit& kit, IndexFile& index) {
  int32_t number = 0;
  if (!TakeFreeSlot(kit, index.pages, &number)) return nullptr;
  const int at = TakeBuffer(kit);
  if (at < 0) return nullptr;
  CachedPage& slot = Claim(kit, at, index, number);
  slot.page.count = 0;
  std::memset(static_cast<void*>(slot.page.items), 0, sizeof slot.page.items);
  MarkChanged(index, slot);
  return &slot;
}

bool ErasePage(Kit& kit, IndexFile& index, int32_t number) {
  Drop(*kit.cache, index.id, number);
  return EraseSlot(kit, index.pages, number);
}

bool WriteBackPages(Kit& kit, IndexFile& index) {
  PageCache& cache = *kit.cache;
  for (int i = 0; i < kPageCacheSize; ++i) {
    if (cache.tags[i].owner == index.id && !WriteBack(kit, cache.slots[i])) return false;
  }
  return true;
}

void DropPages(Kit& kit, int owner) {
  if (owner == 0 || !kit.cache) return;
  for (SlotTag& tag : kit.cache->tags)
    if (tag.owner == owner) tag.owner = 0;
}

bool DecodePage(const uint8_t* bytes, int key_length, int32_t record_count, Page* page) {
  const int count = bytes[0];
  if (count < 1 || count > kPageItems) return false;
  page->count = count;
  page->items[0].child = GetInt32(bytes + 1);
  const bool leaf = page->items[0].child == 0;
  const size_t slot_size = static_cast<size_t>(key_length) + 9;
  for (int i = 0; i <= count; ++i) {
    PageItem& item = page->items[i];
    if (i > 0) {
      const uint8_t* slot = bytes + 5 + (i - 1) * slot_size;
      item.record = GetInt32(slot);
      item.child = GetInt32(slot + 4);
      item.key_length = slot[8];
      if (item.key_length > key_length) return false;
      // A whole key's room at once, which is cheaper than a copy of L bytes; what lies past L
      // is never looked at. The working buffer holds 40 bytes past the last slot's key start.
      std::memcpy(item.key, slot + 9, kMaxKeyLength);
    }
    const bool child_ok = leaf ? item.child == 0 : item.child >= 1 && item.child < record_count;
    if (!child_ok) return false;
  }
  return true;
}

void EncodePage(const Page& page, int key_length, uint8_t* bytes) {
  const size_t slot_size = static_cast<size_t>(key_length) + 9;
  const size_t page_size = PageSize(key_length);
  bytes[0] = static_cast<uint8_t>(page.count);
  PutInt32(bytes + 1, page.items[0].child);
  uint8_t* slot = bytes + 5;
  for (int i = 1; i <= page.count; ++i, slot += slot_size) {
    const PageItem& item = page.items[i];
    PutInt32(slot, item.record);
    PutInt32(slot + 4, item.child);
    slot[8] = item.key_length;
    uint8_t* key = slot + 9;
    if (key + kMaxKeyLength <= bytes + page_size) {
      // A whole key's room at once, zero past the key's length: the bytes it writes past
      // this slot's room belong to the next slot, written next, or to the tail, cleared last.
      const uint8_t* mask = kKeyMasks[item.key_length].data();
      for (int j = 0; j < kMaxKeyLength; j += 8) {
        uint64_t bytes8, mask8;
        std::memcpy(&bytes8, item.key + j, 8);
        std::memcpy(&mask8, mask + j, 8);
        bytes8 &= mask8;
        std::memcpy(key + j, &bytes8, 8);
      }
    } else {
      std::memcpy(key, item.key, item.key_length);
      std::memset(key + item.key_length, 0, static_cast<size_t>(key_length) - item.key_length);
    }
  }
  std::memset(slot, 0, static_cast<size_t>(bytes + page_size - slot));
}

}  // namespace keyed

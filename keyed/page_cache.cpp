// The shared page cache and the page record format.
#include "keyed/page_cache.h"

#include <algorithm>
#include <array>
#include <bit>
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

size_t ChainOf(const PageCache& cache, int owner, int32_t number) {
  const uint32_t h =
      static_cast<uint32_t>(owner) * 0x9E3779B1u ^ static_cast<uint32_t>(number) * 0x85EBCA77u;
  return (h ^ h >> 15) & (cache.chains.size() - 1);
}

// The buffer of page `number` of the index `owner`, or -1.
int FindSlot(const PageCache& cache, int owner, int32_t number) {
  for (int i = cache.chains[ChainOf(cache, owner, number)]; i >= 0;
       i = cache.tags[static_cast<size_t>(i)].next_in_chain) {
    const SlotTag& tag = cache.tags[static_cast<size_t>(i)];
    if (tag.number == number && tag.owner == owner) return i;
  }
  return -1;
}

void Chain(PageCache& cache, int at) {
  SlotTag& tag = cache.tags[static_cast<size_t>(at)];
  int& head = cache.chains[ChainOf(cache, tag.owner, tag.number)];
  tag.next_in_chain = head;
  head = at;
}

void Unchain(PageCache& cache, int at) {
  SlotTag& tag = cache.tags[static_cast<size_t>(at)];
  int* link = &cache.chains[ChainOf(cache, tag.owner, tag.number)];
  while (*link != at) link = &cache.tags[static_cast<size_t>(*link)].next_in_chain;
  *link = tag.next_in_chain;
  tag.next_in_chain = -1;
}

void Unlink(PageCache& cache, int at) {
  SlotTag& tag = cache.tags[static_cast<size_t>(at)];
  (tag.newer >= 0 ? cache.tags[static_cast<size_t>(tag.newer)].older : cache.newest) = tag.older;
  (tag.older >= 0 ? cache.tags[static_cast<size_t>(tag.older)].newer : cache.oldest) = tag.newer;
  tag.newer = tag.older = -1;
}

void MakeNewest(PageCache& cache, int at) {
  SlotTag& tag = cache.tags[static_cast<size_t>(at)];
  tag.newer = -1;
  tag.older = cache.newest;
  if (cache.newest >= 0) cache.tags[static_cast<size_t>(cache.newest)].newer = at;
  cache.newest = at;
  if (cache.oldest < 0) cache.oldest = at;
}

// The buffer no longer holds a page (it is neither found nor evicted); not yet free.
void Release(PageCache& cache, int at) {
  Unchain(cache, at);
  Unlink(cache, at);
  cache.tags[static_cast<size_t>(at)].owner = 0;
  --cache.in_use;
}

// Takes `count` buffers at `pages` as free ones.
void AddSlots(PageCache& cache, CachedPage* pages, int count) {
  for (int i = 0; i < count; ++i) {
    const int at = static_cast<int>(cache.slots.size());
    pages[i].slot = at;
    cache.slots.push_back(&pages[i]);
    cache.free_slots.push_back(at);
  }
  cache.tags.resize(cache.slots.size());
  if (cache.chains.size() < 2 * cache.slots.size()) {
    cache.chains.assign(std::bit_ceil(2 * cache.slots.size()), -1);
    for (size_t at = 0; at < cache.slots.size(); ++at)
      if (cache.tags[at].owner != 0) Chain(cache, static_cast<int>(at));
  }
}

// Makes a block of buffers more; false when the system has no memory for them.
bool Grow(PageCache& cache, int count) {
  std::unique_ptr<PageBlock> block(new (std::nothrow) PageBlock());
  if (!block) return false;
  AddSlots(cache, block->pages, count);
  cache.blocks.push_back(std::move(block));
  return true;
}

// Gives up the least recently used page, written back first when changed; its buffer, or -1.
int Evict(Kit& kit) {
  PageCache& cache = *kit.cache;
  const int victim = cache.oldest;
  if (victim < 0 || !WriteBack(kit, *cache.slots[static_cast<size_t>(victim)])) return -1;
  Release(cache, victim);
  return victim;
}

// A free buffer (made when the limit allows and memory is there), else the least recently used
// one, written back first when changed.
int TakeBuffer(Kit& kit) {
  PageCache& cache = *kit.cache;
  if (cache.in_use < cache.limit) {
    if (cache.free_slots.empty()) {
      const int room = cache.limit - static_cast<int>(cache.slots.size());
      if (room > 0) Grow(cache, std::min(room, PageBlock::kPages));
    }
    if (!cache.free_slots.empty()) {
      const int at = cache.free_slots.back();
      cache.free_slots.pop_back();
      return at;
    }
  }
  return Evict(kit);
}

CachedPage& Claim(Kit& kit, int at, IndexFile& index, int32_t number) {
  PageCache& cache = *kit.cache;
  SlotTag& tag = cache.tags[static_cast<size_t>(at)];
  tag.owner = index.id;
  tag.number = number;
  Chain(cache, at);
  MakeNewest(cache, at);
  ++cache.in_use;
  CachedPage& slot = *cache.slots[static_cast<size_t>(at)];
  slot.number = number;
  slot.changed = false;
  slot.handle = index.pages.handle;
  slot.key_length = index.key_length;
  const size_t n = std::min(index.pages.name.size(), sizeof slot.file_name - 1);
  std::memcpy(slot.file_name, index.pages.name.data(), n);
  slot.file_name[n] = '\0';
  return slot;
}

// Makes the page in buffer `at` the most recently used one.
CachedPage* Touch(PageCache& cache, int at) {
  if (cache.newest != at) {
    Unlink(cache, at);
    MakeNewest(cache, at);
  }
  return cache.slots[static_cast<size_t>(at)];
}

void Drop(PageCache& cache, int owner, int32_t number) {
  const int at = FindSlot(cache, owner, number);
  if (at < 0) return;
  Release(cache, at);
  cache.free_slots.push_back(at);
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
  // The first buffers and the working buffer, once: the programs refuse to start without them.
  kit.cache.reset(new (std::nothrow) PageCache());
  if (!kit.cache) {
    FatalError(kit, kErrorNoMemory, "", 0);
    return;
  }
  AddSlots(*kit.cache, kit.cache->first, kPageCacheSize);
}

void KitRelease(Kit& kit) {
  LogAbandon(kit);
  kit.cache.reset();
}

bool KitLimitPageCache(Kit& kit, int pages) {
  if (Halted(kit)) return false;
  PageCache& cache = *kit.cache;
  cache.limit = std::clamp(pages, 4, kPageCacheLimit);
  while (cache.in_use > cache.limit) {
    const int at = Evict(kit);
    if (at < 0) return false;
    cache.free_slots.push_back(at);
  }
  return true;
}

void MarkChanged(Kit& kit, IndexFile& index, CachedPage& page) {
  page.changed = true;
  index.pages.changed = true;
  if (!page.listed) {
    page.listed = true;
    kit.cache->changed.push_back(page.slot);
  }
}

namespace {

// Decodes page `number` of `index` as read (`bytes`) into buffer `at`, taken for it.
CachedPage* Install(Kit& kit, IndexFile& index, int32_t number, int at, const uint8_t* bytes) {
  PageCache& cache = *kit.cache;
  CachedPage& slot = *cache.slots[static_cast<size_t>(at)];
  if (!DecodePage(bytes, index.key_length, index.pages.record_count, &slot.page)) {
    cache.free_slots.push_back(at);
    FatalError(kit, kErrorDamagedPage, index.pages.name, number);
    return nullptr;
  }
  return &Claim(kit, at, index, number);
}

}  // namespace

CachedPage* FetchPage(Kit& kit, IndexFile& index, int32_t number) {
  PageCache& cache = *kit.cache;
  const int found = FindSlot(cache, index.id, number);
  if (found >= 0) return Touch(cache, found);
  if (number < 1 || number >= index.pages.record_count) {
    FatalError(kit, kErrorDamagedPage, index.pages.name, number);
    return nullptr;
  }
  const int at = TakeBuffer(kit);
  if (at < 0) return nullptr;
  uint8_t* work = WorkBuffer(kit);
  if (!ReadSlot(kit, keyed::RefOf(index.pages), number, work)) {
    cache.free_slots.push_back(at);
    return nullptr;
  }
  return Install(kit, index, number, at, work);
}

PageView ViewPage(Kit& kit, IndexFile& index, int32_t number) {
  PageCache& cache = *kit.cache;
  if (const int found = FindSlot(cache, index.id, number); found >= 0)
    return {Touch(cache, found), nullptr};
  if (number >= 1 && number < index.pages.record_count) {
    // Read before a buffer is taken: the write-back of an evicted page uses `work`, not `leaf`.
    uint8_t* leaf = cache.leaf;
    if (!ReadSlot(kit, keyed::RefOf(index.pages), number, leaf)) return {};
    if (GetInt32(leaf + 1) == 0) {  // no leftmost child: a leaf
      if (leaf[0] < 1 || leaf[0] > kPageItems) {
        FatalError(kit, kErrorDamagedPage, index.pages.name, number);
        return {};
      }
      return {nullptr, leaf};
    }
    const int at = TakeBuffer(kit);  // an inner page: cached as a fetch caches it
    if (at < 0) return {};
    return {Install(kit, index, number, at, leaf), nullptr};
  }
  return {FetchPage(kit, index, number), nullptr};  // fatal: a number outside the file
}

CachedPage* NewPage(Kit& kit, IndexFile& index) {
  int32_t number = 0;
  if (!TakeFreeSlot(kit, index.pages, &number)) return nullptr;
  const int at = TakeBuffer(kit);
  if (at < 0) return nullptr;
  CachedPage& slot = Claim(kit, at, index, number);
  slot.page.count = 0;
  std::memset(static_cast<void*>(slot.page.items), 0, sizeof slot.page.items);
  std::memset(slot.page.heads, 0, sizeof slot.page.heads);
  MarkChanged(kit, index, slot);
  return &slot;
}

bool ErasePage(Kit& kit, IndexFile& index, int32_t number) {
  Drop(*kit.cache, index.id, number);
  return EraseSlot(kit, index.pages, number);
}

bool WriteBackPages(Kit& kit, IndexFile& index) {
  PageCache& cache = *kit.cache;
  std::vector<CachedPage*>& mine = cache.writing;
  mine.clear();
  size_t kept = 0;
  for (const int at : cache.changed) {
    CachedPage& slot = *cache.slots[static_cast<size_t>(at)];
    const int owner = cache.tags[static_cast<size_t>(at)].owner;
    if (!slot.changed || owner == 0) {
      slot.listed = false;
    } else if (owner == index.id) {
      mine.push_back(&slot);
    } else {
      cache.changed[kept++] = at;
    }
  }
  cache.changed.resize(kept);
  // In page order: the file is written front to back, and neighbouring pages join.
  std::sort(mine.begin(), mine.end(),
            [](const CachedPage* a, const CachedPage* b) { return a->number < b->number; });
  for (CachedPage* slot : mine) {
    slot->listed = false;
    if (!WriteBack(kit, *slot)) return false;
  }
  return true;
}

void DropPages(Kit& kit, int owner) {
  if (owner == 0 || !kit.cache) return;
  PageCache& cache = *kit.cache;
  for (size_t at = 0; at < cache.tags.size(); ++at) {
    if (cache.tags[at].owner != owner) continue;
    Release(cache, static_cast<int>(at));
    cache.free_slots.push_back(static_cast<int>(at));
  }
}

void InsertItem(Page& page, int at, const PageItem& item) {
  assert(page.count <= kPageItems && at >= 1 && at <= page.count + 1);
  const size_t after = static_cast<size_t>(page.count + 1 - at);
  std::memmove(static_cast<void*>(page.items + at + 1), page.items + at, after * sizeof(PageItem));
  std::memmove(page.heads + at + 1, page.heads + at, after * sizeof page.heads[0]);
  page.items[at] = item;
  page.heads[at] = KeyHead(item);
  ++page.count;
}

void RemoveItem(Page& page, int at) {
  assert(at >= 1 && at <= page.count);
  const size_t after = static_cast<size_t>(page.count - at);
  std::memmove(static_cast<void*>(page.items + at), page.items + at + 1, after * sizeof(PageItem));
  std::memmove(page.heads + at, page.heads + at + 1, after * sizeof page.heads[0]);
  --page.count;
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
      page->heads[i] = KeyHead(item);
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

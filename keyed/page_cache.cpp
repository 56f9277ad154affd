// The shared page cache and the page record format.
#include "keyed/page_cache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "keyed/kit_internal.h"

namespace keyed {
namespace {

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

// A free buffer, else the least recently used one, written back first when changed.
CachedPage* TakeBuffer(Kit& kit) {
  PageCache& cache = *kit.cache;
  CachedPage* victim = &cache.slots[0];
  for (CachedPage& slot : cache.slots) {
    if (slot.owner == 0) {
      victim = &slot;
      break;
    }
    if (slot.last_use < victim->last_use) victim = &slot;
  }
  if (victim->owner != 0 && !WriteBack(kit, *victim)) return nullptr;
  victim->owner = 0;
  return victim;
}

void Claim(Kit& kit, CachedPage& slot, IndexFile& index, int32_t number) {
  slot.owner = index.id;
  slot.number = number;
  slot.changed = false;
  slot.last_use = ++kit.cache->clock;
  slot.handle = index.pages.handle;
  slot.key_length = index.key_length;
  const size_t n = std::min(index.pages.name.size(), sizeof slot.file_name - 1);
  std::memcpy(slot.file_name, index.pages.name.data(), n);
  slot.file_name[n] = '\0';
}

}  // namespace

void PageCacheDeleter::operator()(PageCache* cache) const {
  delete cache;
}

uint8_t* WorkBuffer(Kit& kit) {
  assert(kit.cache && "KitInit first");
  return kit.cache->work;
}

void KitInit(Kit& kit, console::Console& con) {
  kit.con = &con;
  kit.cache.reset();
  kit.StatusOk = true;
  kit.halted = false;
  kit.last_error = 0;
  // One block, once: the programs refuse to start without it.
  kit.cache.reset(new (std::nothrow) PageCache());
  if (!kit.cache) FatalError(kit, kErrorNoMemory, "", 0);
}

void KitRelease(Kit& kit) {
  kit.cache.reset();
}

CachedPage* FetchPage(Kit& kit, IndexFile& index, int32_t number) {
  PageCache& cache = *kit.cache;
  for (CachedPage& slot : cache.slots) {
    if (slot.owner == index.id && slot.number == number) {
      slot.last_use = ++cache.clock;
      return &slot;
    }
  }
  if (number < 1 || number >= index.pages.record_count) {
    FatalError(kit, kErrorDamagedPage, index.pages.name, number);
    return nullptr;
  }
  CachedPage* slot = TakeBuffer(kit);
  if (!slot) return nullptr;
  uint8_t* work = WorkBuffer(kit);
  if (!ReadSlot(kit, keyed::RefOf(index.pages), number, work)) return nullptr;
  if (!DecodePage(work, index.key_length, index.pages.record_count, &slot->page)) {
    FatalError(kit, kErrorDamagedPage, index.pages.name, number);
    return nullptr;
  }
  Claim(kit, *slot, index, number);
  return slot;
}

CachedPage* NewPage(Kit& kit, IndexFile& index) {
  int32_t number = 0;
  if (!TakeFreeSlot(kit, index.pages, &number)) return nullptr;
  CachedPage* slot = TakeBuffer(kit);
  if (!slot) return nullptr;
  slot->page.count = 0;
  std::memset(static_cast<void*>(slot->page.items), 0, sizeof slot->page.items);
  Claim(kit, *slot, index, number);
  MarkChanged(index, *slot);
  return slot;
}

bool ErasePage(Kit& kit, IndexFile& index, int32_t number) {
  for (CachedPage& slot : kit.cache->slots)
    if (slot.owner == index.id && slot.number == number) slot.owner = 0;
  return EraseSlot(kit, index.pages, number);
}

bool WriteBackPages(Kit& kit, IndexFile& index) {
  for (CachedPage& slot : kit.cache->slots) {
    if (slot.owner == index.id && !WriteBack(kit, slot)) return false;
  }
  return true;
}

void DropPages(Kit& kit, int owner) {
  if (owner == 0 || !kit.cache) return;
  for (CachedPage& slot : kit.cache->slots)
    if (slot.owner == owner) slot.owner = 0;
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
      std::memcpy(item.key, slot + 9, item.key_length);
    }
    const bool child_ok = leaf ? item.child == 0 : item.child >= 1 && item.child < record_count;
    if (!child_ok) return false;
  }
  return true;
}

void EncodePage(const Page& page, int key_length, uint8_t* bytes) {
  const size_t slot_size = static_cast<size_t>(key_length) + 9;
  std::memset(bytes, 0, PageSize(key_length));
  bytes[0] = static_cast<uint8_t>(page.count);
  PutInt32(bytes + 1, page.items[0].child);
  for (int i = 1; i <= page.count; ++i) {
    uint8_t* slot = bytes + 5 + (i - 1) * slot_size;
    const PageItem& item = page.items[i];
    PutInt32(slot, item.record);
    PutInt32(slot + 4, item.child);
    slot[8] = item.key_length;
    std::memcpy(slot + 9, item.key, item.key_length);
  }
}

}  // namespace keyed

// The page cache: page buffers shared by every open index of the kit (kPageCacheSize at start,
// more as they are needed, up to a limit), least recently used out first. A page is read from its
// file on a miss and checked before it is trusted; a changed page reaches its file only when its
// buffer is taken for another page, or when its index is flushed or closed. A flush leaves clean
// copies behind, so the next command finds them; a close, and a create or open over an open index,
// drop them. Pages are told apart by their index's id, which the kit never hands out twice. Not for
// callers of the layer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "keyed/keyed.h"

namespace keyed {

// One item of a page as the tree code sees it.
struct PageItem {
  int32_t record = 0;
  int32_t child = 0;  // right child; items[0].child of a page is its leftmost child
  uint8_t key_length = 0;
  uint8_t key[kMaxKeyLength] = {};
  std::string_view Key() const { return {reinterpret_cast<const char*>(key), key_length}; }
  void SetKey(std::string_view k) {
    key_length = static_cast<uint8_t>(k.size());
    for (size_t i = 0; i < k.size(); ++i) key[i] = static_cast<uint8_t>(k[i]);
  }
};

// Eight bytes as a number whose order is theirs as unsigned bytes.
inline uint64_t OrderedWord(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// The first eight bytes of an item's key, zeros past its length, as a number whose order is
// theirs as unsigned bytes. Two keys whose heads differ are in the heads' order; equal heads
// say nothing, and the whole keys decide.
inline uint64_t KeyHead(const uint8_t* key, int length) {
  const uint64_t word = OrderedWord(key);
  return length >= 8 ? word : length == 0 ? 0 : word & ~(~uint64_t{0} >> (8 * length));
}
inline uint64_t KeyHead(const PageItem& item) {
  return KeyHead(item.key, item.key_length);
}

// A decoded page: items[1..count] in entry order, items[0].child the leftmost child (0 in a
// leaf), so that Child(i) is the page below item i for i in 0..count. There is room for a
// 51st item, which a split takes apart at once.
//
// heads[i] is KeyHead(items[i]) for i in 1..count, kept apart from the items so that a search
// reads a few lines of heads and only the items whose heads equal the sought key's: the items
// of a page lie in some 40 lines, its heads in 7. Whatever changes the items' keys keeps the
// heads: InsertItem, RemoveItem, SetEntry, or Rehead after items were moved by hand.
struct Page {
  int count = 0;
  uint64_t heads[kPageItems + 2] = {};
  PageItem items[kPageItems + 2];
  int32_t Child(int i) const { return items[i].child; }
  bool IsLeaf() const { return items[0].child == 0; }
  // Item i takes the record number and key of `from`; its child stays.
  void SetEntry(int i, const PageItem& from) {
    PageItem& to = items[i];
    to.record = from.record;
    to.key_length = from.key_length;
    std::memcpy(to.key, from.key, sizeof to.key);
    heads[i] = KeyHead(to);
  }
  void Rehead() {
    for (int i = 1; i <= count; ++i) heads[i] = KeyHead(items[i]);
  }
};

// Puts `item` in at position `at` (1..count+1) of `page`; the items from `at` move up.
void InsertItem(Page& page, int at, const PageItem& item);
// Takes item `at` (1..count) out of `page`; the items after it close up.
void RemoveItem(Page& page, int at);

// One page buffer. What it needs to be written back is kept with it, so that any index's
// operation can evict it.
struct CachedPage {
  int32_t number = 0;
  bool changed = false;
  bool listed = false;  // on the cache's list of changed buffers (maybe no longer changed)
  int slot = 0;         // its place in the cache
  int handle = -1;      // the owner's file
  uint8_t key_length = 0;
  char file_name[kMaxNameLength + 1] = {};
  Page page;
};

// Whose page a buffer holds, its neighbours in the order of use and in its hash chain. Kept
// apart from the buffers, so that a look-up walks a few lines of memory.
struct SlotTag {
  int owner = 0;  // IndexFile::id; 0: the buffer is free
  int32_t number = 0;
  int newer = -1, older = -1;  // the order of use, most recent first
  int next_in_chain = -1;
};

// The kit's page buffers: kPageCacheSize of them allocated at start with the working buffer,
// more a block at a time as they are needed, up to `limit`. Buffers never move once made, so a
// page's pointer holds until its buffer is taken for another page.
struct PageBlock {
  static constexpr int kPages = 256;
  CachedPage pages[kPages];
};
struct PageCache {
  CachedPage first[kPageCacheSize];  // in the block allocated at start
  std::vector<SlotTag> tags;         // tags[i] tells of *slots[i]
  std::vector<CachedPage*> slots;    // into `first` and `blocks`
  std::vector<std::unique_ptr<PageBlock>> blocks;
  std::vector<int> chains;  // by hash of (owner, number): the first slot of the chain, or -1
  std::vector<int> free_slots;
  // Buffers made changed since they were last written back, each once; an entry whose
  // buffer has since been written back or given up is passed over and dropped.
  std::vector<int> changed;
  std::vector<CachedPage*> writing;  // WriteBackPages' list, kept so that a flush allocates none
  int newest = -1, oldest = -1;
  int in_use = 0;  // buffers holding a page
  int limit = kPageCacheLimit;
  uint8_t work[kWorkBufferSize] = {};
  // A leaf read to be searched as it is stored (StoredLeaf): neither decoded nor cached. Apart
  // from `work`, which a write-back in the middle of a search would overwrite.
  uint8_t leaf[kWorkBufferSize] = {};
};

// The tree code holds at most three pages at once (a page, its sibling, their parent) while
// it fetches; the least recently used buffer is never one of them.
static_assert(kPageCacheSize >= 4);

// The page `number` of `index`, read and checked on a miss. Null after a fatal error: a read
// failure, a number outside the file, or a damaged page (1006).
CachedPage* FetchPage(Kit& kit, IndexFile& index, int32_t number);
// A new empty page (changed, count 0) numbered as DataAppend numbers records: the last
// erased page first, else the next page at the end of the file. Null after a fatal error.
CachedPage* NewPage(Kit& kit, IndexFile& index);
// A look-up's view of one page: the cached page, or, for a leaf the cache does not hold, its
// bytes as stored (what a fetch would read: the file with the log's pending changes) in the
// cache's leaf buffer until the next ViewPage. Its item count is checked at once, each item
// as it is read (StoredItemAt), and the whole page as DecodePage checks it when a later step
// or change fetches it. A look-up
// on a tree larger than the cache then neither decodes its leaves nor evicts a page for them,
// and the cache keeps the inner pages that every look-up passes through.
struct PageView {
  CachedPage* cached = nullptr;
  const uint8_t* stored = nullptr;  // a leaf not in the cache; null when `cached` is set
};
// The view of page `number` of `index`: `stored` for a leaf outside the cache, else the page
// fetched as FetchPage does. Both null after a fatal error.
PageView ViewPage(Kit& kit, IndexFile& index, int32_t number);

// Drops page `number` from the cache unwritten and puts it on the index's free chain.
bool ErasePage(Kit& kit, IndexFile& index, int32_t number);
// Marks `page` of `index` changed: it is written back later, and the index file counts as
// changed since its last commit from now on (a flush syncs it), whenever the page is written.
void MarkChanged(Kit& kit, IndexFile& index, CachedPage& page);
// Writes every changed page of `index` back; its pages stay in the cache, clean.
bool WriteBackPages(Kit& kit, IndexFile& index);
// Drops every page of the index `owner` from the cache without writing it.
void DropPages(Kit& kit, int owner);

// Page records as they lie on disk (P = PageSize(key_length) bytes). Decoding checks what a
// damaged page could break: item count 1..50, key lengths at most K, a leaf's children all
// 0, an inner page's children all pages 1..record_count-1. DecodePage reads from a buffer of
// kWorkBufferSize bytes (the page first); the key bytes it leaves past each key's length are
// not meaningful.
bool DecodePage(const uint8_t* bytes, int key_length, int32_t record_count, Page* page);
void EncodePage(const Page& page, int key_length, uint8_t* bytes);

}  // namespace keyed

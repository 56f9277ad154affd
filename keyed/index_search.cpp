// Look-ups and steps: the current position as a path of (page, item index) levels.
#include <cassert>

#include "keyed/index_tree.h"
#include "keyed/kit_internal.h"

namespace keyed {
namespace {

void TakeEntry(const PageItem& item, int32_t& record_number, std::string& key) {
  record_number = item.record;
  key.assign(item.Key());
}

struct Looked {
  bool found = false;
  // The path's deepest page when it is a leaf searched as stored (not in the cache); the
  // entries there are read from it, which saves caching the leaf for one look-up.
  const uint8_t* stored = nullptr;
  // The path's deepest page when it is a cached leaf; it holds until the next fetch.
  const CachedPage* leaf = nullptr;
};

// Searches from the root for (key, record), recording each page and its item index in the
// path. Found: the path ends on the item. Not found: the path ends on the greatest smaller
// entry, or is cleared when there is none. Check kit.halted.
Looked Lookup(Kit& kit, IndexFile& index, std::string_view key, int32_t record) {
  index.path.clear();
  const SoughtKey sought(key);
  Looked looked;
  int32_t number = index.root;
  while (number != 0) {
    const PageView view = EnterView(kit, index, number, 0);
    if (view.stored) {
      bool sound = true;
      const PageSearch s =
          SearchStored(view.stored, index.key_length, sought, record, index.duplicates, sound);
      if (!sound) {
        FatalError(kit, kErrorDamagedPage, index.pages.name, number);
        return {};
      }
      index.path.back().item = s.index;
      looked.stored = view.stored;
      looked.found = s.found;
      if (s.found) return looked;
      break;
    }
    if (!view.cached) return {};
    const PageSearch s = SearchPage(view.cached->page, sought, record, index.duplicates);
    index.path.back().item = s.index;
    if (s.found) return {true, nullptr, nullptr};
    number = view.cached->page.Child(s.index);
    if (number == 0) looked.leaf = view.cached;
  }
  if (!index.path.empty() && index.path.back().item == 0) {  // the path leaves the leaf
    looked.stored = nullptr;
    looked.leaf = nullptr;
  }
  while (index.path.size() > 1 && index.path.back().item == 0) index.path.pop_back();
  if (!index.path.empty() && index.path.back().item == 0) index.path.clear();
  return looked;
}

// The entry the path stands on after a look-up that found it; `key` may be null when the
// caller keeps the key it sought.
bool FoundEntry(Kit& kit, IndexFile& index, const Looked& looked, int32_t& record_number,
                std::string* key) {
  const int item = index.path.back().item;
  if (looked.stored) {  // the search read and checked the item it found
    const StoredItem entry = StoredItemAt(looked.stored, index.key_length, item);
    record_number = entry.record;
    if (key) key->assign(entry.key);
    return true;
  }
  CachedPage* page = DeepestPage(kit, index);
  if (!page) return false;
  record_number = page->page.items[item].record;
  if (key) key->assign(page->page.items[item].Key());
  return true;
}

// The entry after the position a look-up that did not find its entry left: StepNextEntry,
// but read from the leaf the look-up ended on when the next entry is on it.
bool EntryAfterLookup(Kit& kit, IndexFile& index, const Looked& looked, int32_t& record_number,
                      std::string& key) {
  if (looked.stored && !index.path.empty() && index.path.back().item < StoredCount(looked.stored)) {
    const int item = ++index.path.back().item;
    const StoredItem entry = StoredItemAt(looked.stored, index.key_length, item);
    if (!entry.sound) {
      FatalError(kit, kErrorDamagedPage, index.pages.name, index.path.back().page);
      return false;
    }
    record_number = entry.record;
    key.assign(entry.key);
    return true;
  }
  if (looked.leaf && !index.path.empty() && index.path.back().item < looked.leaf->page.count) {
    TakeEntry(looked.leaf->page.items[++index.path.back().item], record_number, key);
    return true;
  }
  return StepNextEntry(kit, index, record_number, key);
}

// Goes down from page `number` to a leaf, adding each page with item index 0 (leftmost) or
// its item count (rightmost), following the child that index names.
bool DescendEdge(Kit& kit, IndexFile& index, int32_t number, bool rightmost) {
  while (number != 0) {
    CachedPage* page = EnterPage(kit, index, number, 0);
    if (!page) return false;
    const int item = rightmost ? page->page.count : 0;
    index.path.back().item = item;
    number = page->page.Child(item);
  }
  return true;
}

bool StepPrevEntry(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key) {
  std::vector<PathLevel>& path = index.path;
  int32_t start = index.root;
  if (!path.empty()) {
    CachedPage* page = DeepestPage(kit, index);
    if (!page) return false;
    assert(path.back().item >= 1 && "a position always stands on an item");
    start = page->page.Child(--path.back().item);
  }
  if (!DescendEdge(kit, index, start, /*rightmost=*/true)) return false;
  while (path.size() > 1 && path.back().item == 0) path.pop_back();
  if (path.empty() || path.back().item == 0) {
    path.clear();
    return false;
  }
  CachedPage* page = DeepestPage(kit, index);
  if (!page) return false;
  TakeEntry(page->page.items[path.back().item], record_number, key);
  return true;
}

// What every look-up and step does first: stop when halted or closed.
bool Usable(Kit& kit, IndexFile& index) {
  if (Halted(kit)) return false;
  if (!IsOpen(index)) {
    kit.StatusOk = false;  // a closed index looks empty
    index.path.clear();
    return false;
  }
  return true;
}

}  // namespace

bool StepNextEntry(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key) {
  std::vector<PathLevel>& path = index.path;
  int32_t start = index.root;
  if (!path.empty()) {
    CachedPage* page = DeepestPage(kit, index);
    if (!page) return false;
    start = page->page.Child(path.back().item);
  }
  if (!DescendEdge(kit, index, start, /*rightmost=*/false)) return false;
  if (path.empty()) return false;  // an empty index
  CachedPage* page = DeepestPage(kit, index);
  if (!page) return false;
  while (path.size() > 1 && path.back().item >= page->page.count) {
    path.pop_back();
    if (!(page = DeepestPage(kit, index))) return false;
  }
  if (path.back().item >= page->page.count) {
    path.clear();
    return false;
  }
  TakeEntry(page->page.items[++path.back().item], record_number, key);
  return true;
}

void IndexFindExact(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key) {
  if (!Usable(kit, index)) return;
  CutKey(index, key);
  const Looked looked = Lookup(kit, index, key, 0);
  if (kit.halted) return;
  if (looked.found) {
    if (!FoundEntry(kit, index, looked, record_number, nullptr)) return;
    kit.StatusOk = true;
    return;
  }
  if (!index.duplicates) {
    kit.StatusOk = false;
    return;
  }
  // The sought entry (key, 0) lies before every record of the key: the next entry is the
  // key's first record, if the key is there at all.
  const SoughtKey sought(key);
  const bool stepped = EntryAfterLookup(kit, index, looked, record_number, key);
  if (kit.halted) return;
  kit.StatusOk = stepped && key == std::string_view(reinterpret_cast<const char*>(sought.bytes),
                                                    static_cast<size_t>(sought.length));
}

void IndexFindAtLeast(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key) {
  if (!Usable(kit, index)) return;
  CutKey(index, key);
  const Looked looked = Lookup(kit, index, key, 0);
  if (kit.halted) return;
  if (looked.found) {
    if (!FoundEntry(kit, index, looked, record_number, &key)) return;
    kit.StatusOk = true;
    return;
  }
  const bool stepped = EntryAfterLookup(kit, index, looked, record_number, key);
  if (kit.halted) return;
  kit.StatusOk = stepped;
}

void IndexStepNext(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key) {
  if (!Usable(kit, index)) return;
  const bool stepped = StepNextEntry(kit, index, record_number, key);
  if (kit.halted) return;
  kit.StatusOk = stepped;
}

void IndexStepPrev(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key) {
  if (!Usable(kit, index)) return;
  const bool stepped = StepPrevEntry(kit, index, record_number, key);
  if (kit.halted) return;
  kit.StatusOk = stepped;
}

}  // namespace keyed

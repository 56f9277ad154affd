// Removal: an inner item is replaced by its in-order predecessor, and a page left with fewer
// than 25 items is refilled from a sibling or merged with it, up to the root.
#include <cassert>

#include "keyed/index_tree.h"
#include "keyed/kit_internal.h"

namespace keyed {
namespace {

enum class Refill { kFailed, kMoved, kMerged };

// Refills page `short_number`, child `j` of `parent_number`, from its right sibling, or from
// its left one when it is the parent's last child. With s the sibling's item count and
// m = (s - 24) div 2, m items pass through the parent when m >= 1; otherwise the two pages
// and the item between them merge into one and the emptied page is erased.
Refill RefillPage(Kit& kit, IndexFile& index, int32_t parent_number, int j, int32_t short_number) {
  CachedPage* parent = FetchPage(kit, index, parent_number);
  if (!parent) return Refill::kFailed;
  Page& p = parent->page;
  const int n = p.count;
  if (j < 0 || j > n || n < 1) {
    FatalError(kit, kErrorDamagedPage, index.pages.name, parent_number);
    return Refill::kFailed;
  }
  const bool from_right = j < n;
  const int sep = from_right ? j + 1 : j;  // the parent item between the two pages
  const int32_t sibling_number = p.Child(from_right ? j + 1 : j - 1);
  if (sibling_number == short_number || sibling_number == parent_number) {
    FatalError(kit, kErrorDamagedPage, index.pages.name, parent_number);
    return Refill::kFailed;
  }
  CachedPage* shorter = FetchPage(kit, index, short_number);
  if (!shorter) return Refill::kFailed;
  CachedPage* sibling = FetchPage(kit, index, sibling_number);
  if (!sibling) return Refill::kFailed;
  Page& a = shorter->page;
  Page& b = sibling->page;
  MarkChanged(kit, index, *parent);
  MarkChanged(kit, index, *shorter);
  MarkChanged(kit, index, *sibling);
  const int c = a.count;
  const int s = b.count;
  const int m = (s - (kMinPageItems - 1)) / 2;

  if (m >= 1 && from_right) {
    // The separator comes down after a's items with b's leftmost child; b's items 1..m-1
    // follow it; b's item m goes up, its right child becoming b's leftmost.
    a.items[c + 1] = p.items[sep];
    a.items[c + 1].child = b.items[0].child;
    for (int i = 1; i < m; ++i) a.items[c + 1 + i] = b.items[i];
    a.count = c + m;
    p.SetEntry(sep, b.items[m]);
    b.items[0].child = b.items[m].child;
    for (int i = 1; i <= s - m; ++i) b.items[i] = b.items[i + m];
    b.count = s - m;
    a.Rehead();
    b.Rehead();
    return Refill::kMoved;
  }
  if (m >= 1) {
    // Mirror image: b's last m - 1 items and the separator go before a's items; b's item
    // s - m + 1 goes up, its right child becoming a's leftmost.
    for (int i = c; i >= 1; --i) a.items[i + m] = a.items[i];
    a.items[m] = p.items[sep];
    a.items[m].child = a.items[0].child;
    for (int i = 1; i < m; ++i) a.items[i] = b.items[s - m + 1 + i];
    a.items[0].child = b.items[s - m + 1].child;
    p.SetEntry(sep, b.items[s - m + 1]);
    a.count = c + m;
    b.count = s - m;
    a.Rehead();  // b keeps its first items and their heads
    return Refill::kMoved;
  }

  // Merge into the left page of the two; the right one is erased.
  Page& left = from_right ? a : b;
  Page& right = from_right ? b : a;
  const int32_t right_number = from_right ? sibling_number : short_number;
  const int l = left.count;
  const int r = right.count;
  assert(l + 1 + r <= kPageItems + 1);
  left.items[l + 1] = p.items[sep];
  left.items[l + 1].child = right.items[0].child;
  for (int i = 1; i <= r; ++i) left.items[l + 1 + i] = right.items[i];
  left.count = l + 1 + r;
  left.Rehead();
  RemoveItem(p, sep);
  if (!ErasePage(kit, index, right_number)) return Refill::kFailed;
  return Refill::kMerged;
}

}  // namespace

void IndexRemove(Kit& kit, IndexFile& index, int32_t& record_number, std::string& key) {
  if (Halted(kit)) return;
  std::vector<PathLevel>& path = index.path;
  path.clear();
  if (!IsOpen(index)) {
    kit.StatusOk = false;  // a closed index looks empty
    return;
  }
  if (!MayChange(kit, index.pages, 0)) return;
  CutKey(index, key);
  const SoughtKey sought(key);

  bool found = false;
  CachedPage* page = nullptr;  // the last page entered, which holds the entry once found
  for (int32_t number = index.root; number != 0 && !found;) {
    page = EnterPage(kit, index, number, 0);
    if (!page) return;
    const PageSearch s = SearchPage(page->page, sought, record_number, index.duplicates);
    path.back().item = s.index;
    found = s.found;
    number = page->page.Child(s.index);
  }
  if (!found) {
    path.clear();
    kit.StatusOk = false;
    return;
  }

  const size_t found_level = path.size() - 1;
  const int at = path[found_level].item;
  // A CachedPage pointer holds only until the next fetch, which may hand its buffer to another
  // page (and write it back first): `page` still holds the page found, as nothing was fetched
  // since, but every page after it is fetched again by its number. A page still in the cache
  // is found without a read.
  if (!index.duplicates) record_number = page->page.items[at].record;
  if (page->page.IsLeaf()) {
    RemoveItem(page->page, at);
    MarkChanged(kit, index, *page);
    if (found_level > 0 && page->page.count >= kMinPageItems) {  // no refill, the root as it was
      path.clear();
      kit.StatusOk = true;
      return;
    }
  } else {
    // The predecessor, the last item of the rightmost leaf of the left subtree, takes the
    // item's place and keeps its right child.
    path[found_level].item = at - 1;
    for (int32_t number = page->page.Child(at - 1); number != 0;) {
      CachedPage* below = EnterPage(kit, index, number, 0);
      if (!below) return;
      path.back().item = below->page.count;
      number = below->page.Child(below->page.count);
    }
    CachedPage* leaf = FetchPage(kit, index, path.back().page);
    if (!leaf) return;
    const PageItem predecessor = leaf->page.items[leaf->page.count];
    RemoveItem(leaf->page, leaf->page.count);
    MarkChanged(kit, index, *leaf);
    // `page` may no longer hold the inner page: the descent to the leaf fetched since.
    CachedPage* inner = FetchPage(kit, index, path[found_level].page);
    if (!inner) return;
    inner->page.SetEntry(at, predecessor);
    MarkChanged(kit, index, *inner);
  }

  for (size_t level = path.size() - 1; level > 0; --level) {
    CachedPage* below = FetchPage(kit, index, path[level].page);
    if (!below) return;
    if (below->page.count >= kMinPageItems) break;
    const Refill done =
        RefillPage(kit, index, path[level - 1].page, path[level - 1].item, path[level].page);
    if (done == Refill::kFailed) return;
    if (done == Refill::kMoved) break;
  }

  CachedPage* root = FetchPage(kit, index, index.root);
  if (!root) return;
  if (root->page.count == 0) {  // the root lost its last item: its only child takes over
    const int32_t old_root = index.root;
    index.root = root->page.Child(0);
    if (!ErasePage(kit, index, old_root)) return;
  }
  path.clear();
  kit.StatusOk = true;
}

}  // namespace keyed

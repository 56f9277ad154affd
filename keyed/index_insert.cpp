// Insertion: into the leaf the search reaches, splitting full pages on the way back up.
#include <cassert>
#include <cstring>

#include "keyed/index_tree.h"
#include "keyed/kit_internal.h"

namespace keyed {
namespace {

// Splits the full page `left` (51 items): items 1-25 stay, 27-51 go to a new page whose
// leftmost child is item 26's right child, and item 26, with the new page as its right
// child, is returned in `up` for the parent. False after a fatal error.
bool SplitPage(Kit& kit, IndexFile& index, int32_t left_number, PageItem* up) {
  CachedPage* right = NewPage(kit, index);
  if (!right) return false;
  // Fetched after the new page so that both stay among the most recently used buffers.
  CachedPage* left = FetchPage(kit, index, left_number);
  if (!left) return false;
  assert(left->page.count == kPageItems + 1);
  Page& l = left->page;
  Page& r = right->page;
  constexpr int kStay = kMinPageItems;  // 25
  r.items[0].child = l.items[kStay + 1].child;
  for (int i = 1; i <= kPageItems - kStay; ++i) r.items[i] = l.items[kStay + 1 + i];
  r.count = kPageItems - kStay;
  r.Rehead();  // the left half keeps its items and their heads
  *up = l.items[kStay + 1];
  up->child = right->number;
  l.count = kStay;
  MarkChanged(kit, index, *left);
  MarkChanged(kit, index, *right);
  return true;
}

}  // namespace

void IndexInsert(Kit& kit, IndexFile& index, int32_t record_number, std::string& key) {
  if (Halted(kit)) return;
  if (!IsOpen(index)) {
    FatalError(kit, kErrorNotOpen, index.pages.name, 0);
    return;
  }
  if (!MayChange(kit, index.pages, 0)) return;
  CutKey(index, key);
  std::vector<PathLevel>& path = index.path;
  path.clear();

  PageItem carry;
  carry.record = record_number;
  carry.child = 0;
  carry.SetKey(key);
  const SoughtKey sought(key);

  if (index.root == 0) {  // the first entry makes a root leaf
    CachedPage* root = NewPage(kit, index);
    if (!root) return;
    InsertItem(root->page, 1, carry);
    index.root = root->number;
    kit.StatusOk = true;
    return;
  }

  CachedPage* leaf = nullptr;  // the last page entered
  for (int32_t number = index.root; number != 0;) {
    CachedPage* page = leaf = EnterPage(kit, index, number, 0);
    if (!page) return;
    const PageSearch s = SearchPage(page->page, sought, record_number, index.duplicates);
    if (s.found) {
      path.clear();
      kit.StatusOk = false;
      return;
    }
    path.back().item = s.index;
    number = page->page.Child(s.index);
  }

  // Back up the path: each level takes the item the level below pushed up, after the child
  // it came from, and splits when that makes 51. The leaf is the page last fetched, so its
  // pointer still holds; every page above is fetched again, as a split's new page may have
  // taken its buffer.
  for (size_t level = path.size(); level-- > 0;) {
    CachedPage* page = level + 1 == path.size() ? leaf : FetchPage(kit, index, path[level].page);
    if (!page) return;
    InsertItem(page->page, path[level].item + 1, carry);
    MarkChanged(kit, index, *page);
    if (page->page.count <= kPageItems) break;
    if (!SplitPage(kit, index, path[level].page, &carry)) return;
    if (level == 0) {  // the root split: a new root over the two halves
      CachedPage* root = NewPage(kit, index);
      if (!root) return;
      root->page.items[0].child = path[0].page;
      InsertItem(root->page, 1, carry);
      index.root = root->number;
    }
  }
  path.clear();
  kit.StatusOk = true;
}

}  // namespace keyed

// Index files: create, open, flush and close, and the descent guard the tree code shares.
#include <cassert>

#include "keyed/index_tree.h"
#include "keyed/kit_internal.h"

namespace keyed {
namespace {

// A new index id, so that pages of an index given up never pass for pages of the new one.
void StartAfresh(Kit& kit, IndexFile& index, uint8_t key_length, bool duplicates) {
  index.key_length = key_length;
  index.duplicates = duplicates;
  index.root = 0;
  index.path.clear();
  index.id = kit.next_index_id++;
}

void MarkClosed(IndexFile& index) {
  index.root = 0;
  index.path.clear();
  index.id = 0;
}

// Writes the changed pages back and puts the root into the header's working copy; what
// IndexClose and IndexFlush share.
bool WriteBack(Kit& kit, IndexFile& index) {
  if (!IsOpen(index)) {
    FatalError(kit, kErrorNotOpen, index.pages.name, 0);
    return false;
  }
  if (!WriteBackPages(kit, index)) return false;
  index.pages.root = index.root;
  return true;
}

}  // namespace

bool StageIndex(Kit& kit, IndexFile& index) {
  return WriteBack(kit, index) && StoreHeader(kit, index.pages);
}

namespace {

// A page already on the path means a descent that would not end: fatal 1006.
bool OnPath(Kit& kit, const IndexFile& index, int32_t number) {
  for (const PathLevel& level : index.path) {
    if (level.page == number) {
      FatalError(kit, kErrorDamagedPage, index.pages.name, number);
      return true;
    }
  }
  return false;
}

}  // namespace

CachedPage* EnterPage(Kit& kit, IndexFile& index, int32_t number, int item) {
  if (OnPath(kit, index, number)) return nullptr;
  CachedPage* page = FetchPage(kit, index, number);
  if (page) index.path.push_back({number, item});
  return page;
}

PageView EnterView(Kit& kit, IndexFile& index, int32_t number, int item) {
  if (OnPath(kit, index, number)) return {};
  const PageView view = ViewPage(kit, index, number);
  if (view.cached || view.stored) index.path.push_back({number, item});
  return view;
}

CachedPage* DeepestPage(Kit& kit, IndexFile& index) {
  assert(!index.path.empty());
  const PathLevel& level = index.path.back();
  CachedPage* page = FetchPage(kit, index, level.page);
  if (page && (level.item < 0 || level.item > page->page.count)) {
    FatalError(kit, kErrorDamagedPage, index.pages.name, level.page);
    return nullptr;
  }
  return page;
}

void IndexCreate(Kit& kit, IndexFile& index, std::string_view name, uint8_t key_length,
                 bool duplicates) {
  if (Halted(kit)) return;
  // The old tree is given up whole: none of its cached pages may reach any file.
  DropPages(kit, index.id);
  MarkClosed(index);
  const int error = OpenHandle(kit, index.pages, name, PageSize(key_length), /*create=*/true);
  if (error != 0) {
    AbandonHandle(kit, index.pages);
    FatalError(kit, error, name.substr(0, kMaxNameLength), 0);
    return;
  }
  StartAfresh(kit, index, key_length, duplicates);
  kit.StatusOk = true;
  if (key_length > kMaxKeyLength) {
    FatalError(kit, kErrorKeyTooLong, index.pages.name, 0);
    return;
  }
  index.pages.record_count = 1;
  WriteHeader(kit, index.pages);
}

void IndexOpen(Kit& kit, IndexFile& index, std::string_view name, uint8_t key_length,
               bool duplicates, OpenMode mode) {
  if (Halted(kit)) return;
  const int old_id = index.id;
  if (OpenHandle(kit, index.pages, name, PageSize(key_length), /*create=*/false, mode) != 0) {
    kit.StatusOk = false;
    return;
  }
  DropPages(kit, old_id);  // an index opened over an open one gives the old one up unwritten
  StartAfresh(kit, index, key_length, duplicates);
  kit.StatusOk = true;
  if (key_length > kMaxKeyLength) {
    FatalError(kit, kErrorKeyTooLong, index.pages.name, 0);
    return;
  }
  if (!ReadHeader(kit, index.pages, kErrorPageSizeDiffers)) return;
  const int32_t root = index.pages.root;
  if (root < 0 || root >= index.pages.record_count) {
    FatalError(kit, kErrorDamagedPage, index.pages.name, root);
    return;
  }
  index.root = root;
}

void IndexClose(Kit& kit, IndexFile& index) {
  if (Halted(kit)) {
    DropPages(kit, index.id);
    AbandonHandle(kit, index.pages);  // releases the descriptor, writes nothing
    MarkClosed(index);
    return;
  }
  if (!WriteBack(kit, index) || !StoreHeader(kit, index.pages)) return;
  DropPages(kit, index.id);
  CloseHandle(kit, index.pages);
  MarkClosed(index);
}

void IndexFlush(Kit& kit, IndexFile& index) {
  if (Halted(kit)) return;
  if (!WriteBack(kit, index)) return;
  CommitFile(kit, index.pages);  // the clean pages stay cached for the next command
}

}  // namespace keyed

// Building an index bottom-up from its sorted entries, and reading runs of records.
//
// The tree is laid out from the top: the root gets as few children as the entries allow, and
// every subtree below it as few as its share allows, the entries spread evenly over the
// children. A subtree of h levels holds at most 51^h - 1 entries (every page full) and, below
// the root, at least 26^h - 1 (every page at 25 items); a share of s entries for h levels
// thus always fits c children with c = max(ceil((s + 1) / 51^(h-1)), 26) (2 at the root), each
// child getting (s - (c - 1)) / c entries or one more. Pages are numbered as they are finished,
// children before their parent, so the file is written front to back.
#include "keyed/bulk_build.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "keyed/index_tree.h"
#include "keyed/kit_internal.h"
#include "keyed/page_cache.h"

namespace keyed {
namespace {

constexpr int kPagesPerWrite = 64;  // a transfer of up to 64 pages (157 KB at K = 40)

// The most entries a subtree of `height` levels holds: 51^height - 1 (capped, never reached).
int64_t MostEntries(int height) {
  int64_t n = 1;
  for (int h = 0; h < height && n < (int64_t{1} << 40); ++h) n *= kPageItems + 1;
  return n - 1;
}

// Collects finished pages and writes them in runs; pages are numbered from 1 in the order
// they are added.
class PageWriter {
 public:
  PageWriter(Kit& kit, IndexFile& index)
      : kit_(kit), index_(index), page_size_(PageSize(index.key_length)) {
    buffer_.resize(static_cast<size_t>(page_size_) * kPagesPerWrite);
  }

  // The number of the page, or 0 after a fatal error.
  int32_t Add(const Page& page) {
    EncodePage(page, index_.key_length,
               buffer_.data() + static_cast<size_t>(buffered_) * page_size_);
    const int32_t number = first_ + buffered_;
    if (++buffered_ == kPagesPerWrite && !Flush()) return 0;
    return number;
  }

  bool Flush() {
    if (buffered_ == 0) return true;
    const size_t size = static_cast<size_t>(buffered_) * page_size_;
    index_.pages.changed = true;  // the next flush syncs the file, even after a failed write
    size_t done = 0;
    const int error =
        FileWriteAt(kit_, index_.pages.handle, static_cast<uint64_t>(first_) * page_size_,
                    buffer_.data(), size, &done);
    if (error != 0 || done < size) {
      const int32_t failed = first_ + static_cast<int32_t>(done / page_size_);
      FatalError(kit_, kErrorShortWrite, index_.pages.name, failed);
      return false;
    }
    first_ += buffered_;
    buffered_ = 0;
    return true;
  }

  int32_t pages_written() const { return first_ - 1; }

 private:
  Kit& kit_;
  IndexFile& index_;
  const int page_size_;
  std::vector<uint8_t> buffer_;
  int32_t first_ = 1;  // the number of the first page in the buffer
  int buffered_ = 0;
};

class TreeBuilder {
 public:
  TreeBuilder(const std::vector<IndexEntry>& entries, const std::vector<uint32_t>& order,
              PageWriter& writer)
      : entries_(entries), order_(order), writer_(writer) {}

  // The page of the subtree of `height` levels over the sorted entries [lo, hi); 0 after a
  // fatal error.
  int32_t Build(size_t lo, size_t hi, int height, bool root) {
    Page page;
    page.count = 0;
    page.items[0].child = 0;
    if (height == 1) {
      for (size_t i = lo; i < hi; ++i) SetItem(page.items[++page.count], i);
      return writer_.Add(page);
    }
    const int64_t size = static_cast<int64_t>(hi - lo);
    const int64_t per_child = MostEntries(height - 1) + 1;
    const int64_t children =
        std::max<int64_t>((size + per_child) / per_child, root ? 2 : kMinPageItems + 1);
    const int64_t below = size - (children - 1);
    size_t at = lo;
    for (int64_t i = 0; i < children; ++i) {
      const size_t share = static_cast<size_t>(below / children + (i < below % children ? 1 : 0));
      const int32_t child = Build(at, at + share, height - 1, false);
      if (child == 0) return 0;
      at += share;
      page.items[i].child = child;  // items[0].child is the leftmost child
      if (i + 1 < children) SetItem(page.items[++page.count], at++);
    }
    return writer_.Add(page);
  }

 private:
  void SetItem(PageItem& item, size_t sorted) const {
    const IndexEntry& entry = entries_[order_[sorted]];
    item.record = entry.record;
    item.child = 0;
    item.key_length = entry.key_length;
    std::memcpy(item.key, entry.key, entry.key_length);
  }

  const std::vector<IndexEntry>& entries_;
  const std::vector<uint32_t>& order_;
  PageWriter& writer_;
};

int CompareKeys(const IndexEntry& a, const IndexEntry& b) {
  const int c = std::memcmp(a.key, b.key, std::min(a.key_length, b.key_length));
  if (c != 0) return c;
  return a.key_length == b.key_length ? 0 : a.key_length < b.key_length ? -1 : 1;
}

// Bytes 8 * part .. 8 * part + 7 of a key as one number that orders as the bytes do (zeros
// past the end): most comparisons of the sort end in the first sixteen bytes.
uint64_t KeyPart(const IndexEntry& entry, int part) {
  uint8_t bytes[8] = {};
  const int from = 8 * part;
  if (entry.key_length > from)
    std::memcpy(bytes, entry.key + from, std::min(entry.key_length - from, 8));
  uint64_t value = 0;
  for (uint8_t b : bytes) value = value << 8 | b;
  return value;
}

struct SortItem {
  uint64_t head, next;  // key bytes 0-7 and 8-15
  uint32_t position;    // in the entries as given
};

uint8_t ByteOf(const SortItem& item, int byte) {
  const uint64_t part = byte < 8 ? item.head : item.next;
  return static_cast<uint8_t>(part >> (56 - 8 * (byte % 8)));
}

// Sorts by the first sixteen key bytes, a stable radix sort from the last byte to the first
// that skips the bytes all keys share; equal positions keep their given order.
void RadixSort(std::vector<SortItem>& items) {
  constexpr int kBytes = 16;
  std::vector<std::array<uint32_t, 256>> counts(kBytes);
  for (auto& c : counts) c.fill(0);
  for (const SortItem& item : items) {
    for (int b = 0; b < kBytes; ++b) ++counts[b][ByteOf(item, b)];
  }
  std::vector<SortItem> other(items.size());
  for (int b = kBytes - 1; b >= 0; --b) {
    std::array<uint32_t, 256>& c = counts[b];
    if (std::find(c.begin(), c.end(), items.size()) != c.end()) continue;  // one value for all
    uint32_t start = 0;
    for (uint32_t& n : c) start += std::exchange(n, start);
    for (const SortItem& item : items) other[c[ByteOf(item, b)]++] = item;
    items.swap(other);
  }
}

// The positions of the entries that IndexInsert in the given order would have kept, in entry
// order: equal entries (same key, and same record number where duplicates are allowed) keep
// only the first one given.
std::vector<uint32_t> SortedKept(const std::vector<IndexEntry>& entries, bool duplicates) {
  std::vector<SortItem> items(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) {
    items[i] = {KeyPart(entries[i], 0), KeyPart(entries[i], 1), i};
  }
  // Negative, zero or positive as entry a comes before, with or after entry b.
  auto compare = [&](const SortItem& a, const SortItem& b) {
    if (a.head != b.head) return a.head < b.head ? -1 : 1;
    if (a.next != b.next) return a.next < b.next ? -1 : 1;
    const IndexEntry& x = entries[a.position];
    const IndexEntry& y = entries[b.position];
    if (const int c = CompareKeys(x, y); c != 0) return c;
    if (duplicates && x.record != y.record) return x.record < y.record ? -1 : 1;
    return 0;
  };
  auto before = [&](const SortItem& a, const SortItem& b) {
    const int c = compare(a, b);
    return c != 0 ? c < 0 : a.position < b.position;  // of equal entries the first given first
  };
  // Records read in order often come with their keys in order already; otherwise the radix
  // sort orders them by their first sixteen bytes, and each run of items equal there is
  // put in order by the whole comparison.
  if (!std::is_sorted(items.begin(), items.end(), before)) {
    RadixSort(items);
    for (size_t lo = 0; lo < items.size();) {
      size_t hi = lo + 1;
      while (hi < items.size() && items[hi].head == items[lo].head &&
             items[hi].next == items[lo].next) {
        ++hi;
      }
      if (hi - lo > 1 && !std::is_sorted(items.begin() + lo, items.begin() + hi, before)) {
        std::sort(items.begin() + lo, items.begin() + hi, before);
      }
      lo = hi;
    }
  }
  std::vector<uint32_t> order;
  order.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0 && compare(items[i - 1], items[i]) == 0) continue;
    order.push_back(items[i].position);
  }
  return order;
}

}  // namespace

void IndexEntry::SetKey(std::string_view text) {
  key_length = static_cast<uint8_t>(std::min<size_t>(text.size(), kMaxKeyLength));
  std::memcpy(key, text.data(), key_length);
}

void IndexBuild(Kit& kit, IndexFile& index, std::vector<IndexEntry>& entries) {
  if (Halted(kit)) return;
  if (!IsOpen(index)) {
    FatalError(kit, kErrorNotOpen, index.pages.name, 0);
    return;
  }
  if (!MayChange(kit, index.pages, 0)) return;
  for (IndexEntry& entry : entries) entry.key_length = std::min(entry.key_length, index.key_length);
  if (index.root != 0 || index.pages.record_count != 1 || index.pages.first_free != -1) {
    for (const IndexEntry& entry : entries) {  // not empty: the tree takes them one by one
      std::string key(reinterpret_cast<const char*>(entry.key), entry.key_length);
      IndexInsert(kit, index, entry.record, key);
      if (kit.halted) return;
    }
    kit.StatusOk = true;
    return;
  }
  const std::vector<uint32_t> order = SortedKept(entries, index.duplicates);
  int32_t root = 0;
  PageWriter writer(kit, index);
  if (!order.empty()) {
    int height = 1;
    while (static_cast<int64_t>(order.size()) > MostEntries(height)) ++height;
    root = TreeBuilder(entries, order, writer).Build(0, order.size(), height, true);
    if (root == 0 || !writer.Flush()) return;
  }
  index.root = root;
  index.path.clear();
  index.pages.record_count = writer.pages_written() + 1;
  index.pages.root = root;
  if (!WriteHeader(kit, index.pages)) return;
  kit.StatusOk = true;
}

void DataReadBlock(Kit& kit, DataFile& file, int32_t first, int32_t count, void* records) {
  if (Halted(kit)) return;
  if (file.handle < 0) {
    FatalError(kit, kErrorNotOpen, file.name, first);
    return;
  }
  if (count <= 0) return;
  if (first < 0) {
    FatalError(kit, kErrorShortRead, file.name, first);
    return;
  }
  const size_t record_size = file.record_size;
  const size_t size = record_size * static_cast<size_t>(count);
  size_t done = 0;
  const int error = FileReadAt(kit, file.handle, static_cast<uint64_t>(first) * record_size,
                               records, size, &done);
  if (error != 0 || done < size) {
    const int32_t failed = first + static_cast<int32_t>(done / record_size);
    FatalError(kit, kErrorShortRead, file.name, failed);
  }
}

}  // namespace keyed

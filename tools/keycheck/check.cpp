// The checks of one record file and of one index file.
#include "tools/keycheck/check.h"

#include <algorithm>
#include <cstring>

#include "tools/keycheck/raw_file.h"

namespace keycheck {
namespace {

// Deeper than this no sound tree can be: with 26 children a page it would hold more entries
// than any file can. It bounds the descent of a damaged tree.
constexpr int kMaxDepth = 32;
// Caps the page numbers spelled out in a lost-pages warning, not the total it gives: with 25 pages
// lost the line says 25, lists the first 20 and ends in ", ...".
constexpr int kLostPagesListed = 20;

// Slot 0 is the header, so valid numbers start at 1. A file holding nothing but its header gives
// "1..0", an empty range.
std::string Range(int32_t record_count) {
  return "1.." + std::to_string(record_count - 1);
}

// Header, length and free chain. `expected_size` 0: take R from the header. `why` follows the
// expected size in a mismatch ("for key length 9").
void CheckHeaderAndChain(const RawFile& file, int expected_size, const std::string& why,
                         ProblemList& problems, FileSummary& summary) {
  // The fixed fields take 14 bytes, little-endian: first free record at 0, free count at 4, root
  // page at 8, record size at 12 (two bytes). The size is settled first, because every later
  // offset is a multiple of it.
  uint8_t header[14];
  bool have_header = ReadAt(file, 0, header, sizeof header);
  int size = expected_size;
  if (have_header) {
    int stored = Le16(header + 12);
    if (expected_size == 0) {
      if (stored < kMinRecordSize || stored > kMaxRecordSize) {
        Report(problems, "header: record size " + std::to_string(stored) + " outside " +
                             std::to_string(kMinRecordSize) + ".." +
                             std::to_string(kMaxRecordSize));
        return;
      }
      size = stored;
    } else if (stored != expected_size) {
      Report(problems, "header: record size " + std::to_string(stored) + ", expected " +
                           std::to_string(expected_size) + why);
      return;
    }
  }
  // Without a header and without an expected size, `size` is still 0 here, and the message then
  // leaves the byte count out. Past this point `size` is not 0, so the divisions below are
  // defined.
  if (!have_header || file.size < static_cast<uint64_t>(size)) {
    Report(problems, "file length " + std::to_string(file.size) + " is shorter than one record" +
                         (size > 0 ? " (" + std::to_string(size) + " bytes)" : ""));
    return;
  }
  summary.record_size = size;
  std::vector<uint8_t> whole(static_cast<size_t>(size));
  if (ReadAt(file, 0, whole.data(), whole.size())) {
    // Bytes 14 up to the record size are filler. Only the first nonzero one is named, and as a
    // warning, so the checks carry on. A record size of 14 leaves no filler to search.
    const auto filler = std::find_if(whole.begin() + 14, whole.end(), [](uint8_t b) { return b; });
    if (filler != whole.end()) {
      Report(problems, std::string(kWarningMark) + "header: filler byte at offset " +
                           std::to_string(filler - whole.begin()) + " is not zero");
    }
  }
  // The division rounds down, so a partial record at the end is reported but gets no slot number.
  // With records of 300 bytes, a file of 1000 bytes has 3 slots and 100 bytes over.
  uint64_t count = file.size / static_cast<uint64_t>(size);
  if (file.size % static_cast<uint64_t>(size) != 0) {
    Report(problems,
           "file length " + std::to_string(file.size) + " is not a whole number of records of " +
               std::to_string(size) + " bytes (a partial record of " +
               std::to_string(file.size % static_cast<uint64_t>(size)) + " bytes at the end)");
  }
  // Slot numbers are signed 32-bit values in the file and in the summary, so a larger count could
  // neither be stored nor addressed.
  if (count > INT32_MAX) {
    Report(problems, "file holds more than 2147483647 records; the rest is not checked");
    count = INT32_MAX;
  }
  summary.record_count = static_cast<int32_t>(count);
  summary.first_free = Le32(header);
  summary.free_count = Le32(header + 4);
  summary.root = Le32(header + 8);
  // Set before the chain is walked: a broken chain leaves the size, count and root usable, so an
  // index's tree is still checked. Whether `freed` is the whole chain is told by `chain_ok` alone.
  summary.header_ok = true;

  // The chain: every step adds a new slot of 1..count-1 to `freed` or ends the walk, so it
  // takes at most count steps whatever the bytes say.
  const std::string range = Range(summary.record_count) + " (or -1)";
  int32_t from = 0;  // 0: the header
  int32_t next = summary.first_free;
  // A freed record holds the number of the next one in its first four bytes. With 3 in the header,
  // 1 in record 3 and -1 in record 1, the walk collects {1, 3}. `from` only serves the messages,
  // naming the place that held the bad number.
  while (next != -1) {
    std::string where = from == 0 ? std::string("header: first free record ")
                                  : "record " + std::to_string(from) + ": next free record ";
    if (next < 1 || next >= summary.record_count) {
      Report(problems, where + std::to_string(next) + " outside " + range);
      return;
    }
    // This must come before the insertion, which would make every slot look like a repeat. It is
    // also what ends a walk round a cycle.
    if (summary.freed.count(next)) {
      Report(problems, where + std::to_string(next) + " is already on the free chain (a cycle)");
      return;
    }
    summary.freed.insert(next);
    uint8_t link[4];
    // Both factors are widened to 64 bits before multiplying, since the byte offset of a high slot
    // does not fit in 32.
    if (!ReadAt(file, static_cast<uint64_t>(next) * static_cast<uint64_t>(size), link, 4)) {
      Report(problems, "record " + std::to_string(next) + ": cannot be read");
      return;
    }
    from = next;
    next = Le32(link);
  }
  summary.chain_ok = true;
  // Compared only after the chain ended at -1, because a walk cut short would give a count that
  // means nothing. The 64-bit comparison lets a negative stored count show up as a plain mismatch.
  if (static_cast<int64_t>(summary.freed.size()) != summary.free_count) {
    Report(problems, "header: free record count " + std::to_string(summary.free_count) +
                         ", but the free chain holds " + std::to_string(summary.freed.size()) +
                         (summary.freed.size() == 1 ? " record" : " records"));
  }
}

// Entry order of an index that allows duplicates.
bool EntryLess(const IndexEntry& a, const IndexEntry& b) {
  // memcmp compares bytes as unsigned, over the shorter key's length. If that part is equal the
  // shorter key goes first, then the lower record number: "AB" record 9, "ABC" record 3, "ABC"
  // record 7. Two identical entries are not less either way, so a repeated entry counts as out of
  // order.
  size_t common = std::min(a.key.size(), b.key.size());
  int bytes = common == 0 ? 0 : std::memcmp(a.key.data(), b.key.data(), common);
  if (bytes != 0) return bytes < 0;
  if (a.key.size() != b.key.size()) return a.key.size() < b.key.size();
  return a.record < b.record;
}

// An item carries the child to its right. The leftmost child belongs to the page itself, so a page
// of n items has n + 1 children.
struct PageItem {
  IndexEntry entry;
  int32_t right = 0;
};

// The walk through the tree from the root. Each page is entered at most once (`reached_from`),
// so the walk ends whatever the children say.
struct TreeWalk {
  // The references tie the walk to its caller's objects: findings go straight into `problems` and
  // `summary`, which must outlive it.
  const RawFile& file;
  int key_length;
  int page_size;
  ProblemList& problems;
  IndexSummary& summary;
  std::vector<int32_t> reached_from =
      {};              // per page: -1 not reached, 0 the header, else the parent
  // The root is visited at depth 1, so 0 is free to mean that no leaf has been met.
  int leaf_depth = 0;  // depth of the first leaf met; 0 before
  int32_t first_leaf = 0;
  bool depth_reported = false;
  // Starts true, and any page or subtree that has to be skipped clears it for good. Faults that
  // still let the page be read, such as a wrong order or too few items, leave it alone.
  bool complete = true;
  bool have_previous = false;  // the entry read last in tree order, and where it stood
  IndexEntry previous = {};
  int32_t previous_page = 0;
  int previous_item = 0;
};

std::string PageLabel(int32_t page) {
  return "page " + std::to_string(page) + ": ";
}

// `from` uses the values of `reached_from`, where 0 stands for the header because no page has that
// number.
std::string FromText(int32_t from) {
  return from == 0 ? std::string("the header") : "page " + std::to_string(from);
}

// `item` is 0 for the leftmost child and otherwise the 1-based item whose right child this is. A
// child of 0 would be reported as out of range, so the caller has to filter it out first. A bad
// child costs only its own subtree; its siblings are still visited.
bool ChildInRange(TreeWalk& walk, int32_t page, int item, int32_t child) {
  if (child >= 1 && child < walk.summary.file.record_count) return true;
  std::string which = item == 0 ? std::string("leftmost child ")
                                : "item " + std::to_string(item) + ": right child ";
  Report(walk.problems, PageLabel(page) + which + std::to_string(child) + " outside " +
                            Range(walk.summary.file.record_count));
  walk.complete = false;
  return false;
}

// Visits one page and, by recursion, everything below it, appending entries to the summary in key
// order. `page` must already be known to lie in 1..count-1, as it indexes `reached_from`
// unchecked: the root is tested in CheckIndexFile and the others in ChildInRange. `from` is the
// parent page, or 0 for the root.
void VisitPage(TreeWalk& walk, int32_t page, int32_t from, int depth) {
  const FileSummary& file = walk.summary.file;
  // The first parent is kept and the second arrival turned away, so the entries of a shared page
  // are listed once, and a child pointing back at an ancestor cannot recurse forever.
  if (walk.reached_from[page] >= 0) {
    const int32_t first = walk.reached_from[page];
    Report(walk.problems,
           PageLabel(page) + "reached twice (" +
               (first == from ? "both times from " + FromText(from)
                              : "from " + FromText(first) + " and from " + FromText(from)) +
               ")");
    walk.complete = false;
    return;
  }
  // Marked before the remaining checks, so that a page refused below still counts as reached if
  // another parent points to it.
  walk.reached_from[page] = from;
  if (file.freed.count(page)) {
    Report(walk.problems, PageLabel(page) + "in the tree (reached from " + FromText(from) +
                              ") and on the free chain");
    walk.complete = false;
    return;
  }
  // `reached_from` alone would let a damaged file chain its pages into one long branch; this keeps
  // the recursion to a fixed number of nested calls.
  if (depth > kMaxDepth) {
    Report(walk.problems,
           PageLabel(page) + "more than " + std::to_string(kMaxDepth) + " levels below the root");
    walk.complete = false;
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(walk.page_size));
  if (!ReadAt(walk.file, static_cast<uint64_t>(page) * static_cast<uint64_t>(walk.page_size),
              bytes.data(), bytes.size())) {
    Report(walk.problems, PageLabel(page) + "cannot be read");
    walk.complete = false;
    return;
  }
  ++walk.summary.pages_in_use;
  const bool is_root = from == 0;
  const int count = bytes[0];
  // A page has room for exactly 50 slots, so a larger count would send the loop below past the end
  // of `bytes`. Such a page is given up, while one with too few items is reported and still read.
  if (count == 0 || count > kPageItems) {
    Report(walk.problems, PageLabel(page) + "item count " + std::to_string(count) +
                              (count == 0 ? "" : " (more than 50)"));
    walk.complete = false;
    return;
  }
  if (count < kMinPageItems && !is_root) {
    Report(walk.problems, PageLabel(page) + "item count " + std::to_string(count) +
                              " (fewer than 25 outside the root)");
  }

  // Byte 0 is the item count, bytes 1..4 the leftmost child, and slots follow from byte 5. A slot
  // holds the record number (4), right child (4), key length (1) and key bytes (K). For K = 9 a
  // slot is 18 bytes, so item 3 starts at 5 + 2 * 18 = 41.
  const int32_t leftmost = Le32(bytes.data() + 1);
  std::vector<PageItem> items(static_cast<size_t>(count));
  int zero_children = leftmost == 0 ? 1 : 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* slot = bytes.data() + 5 + i * (walk.key_length + 9);
    PageItem& item = items[static_cast<size_t>(i)];
    item.entry.record = Le32(slot);
    item.right = Le32(slot + 4);
    int length = slot[8];
    // The cut keeps the key inside its slot; in the last slot a longer one would be read from
    // beyond the buffer. The entry is kept, so the walk still counts as complete.
    if (length > walk.key_length) {
      Report(walk.problems, PageLabel(page) + "item " + std::to_string(i + 1) + ": key length " +
                                std::to_string(length) + " (more than " +
                                std::to_string(walk.key_length) + ")");
      length = walk.key_length;
    }
    item.entry.key.assign(reinterpret_cast<const char*>(slot + 9), static_cast<size_t>(length));
    if (item.right == 0) ++zero_children;
  }

  // One order problem a page is enough to point at it.
  bool order_reported = false;
  for (int i = 1; i < count && !order_reported; ++i) {
    if (!EntryLess(items[static_cast<size_t>(i - 1)].entry, items[static_cast<size_t>(i)].entry)) {
      Report(walk.problems, PageLabel(page) + "item " + std::to_string(i + 1) +
                                " out of order (not above item " + std::to_string(i) + ")");
      order_reported = true;
    }
  }

  // All count + 1 children must be 0: a leaf of 25 items has 26 zeros. A mixed page is reported
  // and not treated as a leaf, but its nonzero children are still followed.
  const bool leaf = zero_children == count + 1;
  if (!leaf && zero_children > 0) {
    Report(walk.problems, PageLabel(page) + std::to_string(zero_children) + " of its " +
                              std::to_string(count + 1) + " children " +
                              (zero_children == 1 ? "is" : "are") +
                              " 0 (a leaf has all its children 0, an inner page none)");
  }
  if (leaf) {
    // The first leaf in tree order sets the depth that later leaves are measured against, so the
    // message names both pages and leaves open which of them is at fault.
    if (walk.leaf_depth == 0) {
      walk.leaf_depth = depth;
      walk.first_leaf = page;
    } else if (depth != walk.leaf_depth && !walk.depth_reported) {
      walk.depth_reported = true;  // one leaf out of line shows it; the others would repeat it
      Report(walk.problems, PageLabel(page) + "leaf at depth " + std::to_string(depth) +
                                ", but page " + std::to_string(walk.first_leaf) +
                                " is a leaf at depth " + std::to_string(walk.leaf_depth));
    }
  }

  // Children and items alternate: leftmost child, item 1, its right child, item 2 and so on. The
  // last round has a child but no item, hence the break in the middle.
  for (int i = 0; i <= count; ++i) {
    int32_t child = i == 0 ? leftmost : items[static_cast<size_t>(i - 1)].right;
    if (child != 0 && ChildInRange(walk, page, i, child)) {
      VisitPage(walk, child, page, depth + 1);
    }
    if (i == count) break;
    const IndexEntry& entry = items[static_cast<size_t>(i)].entry;
    // Neighbours within this page were compared above, so only an entry that follows one from
    // another page is tested here. If item 1 is "M" and the subtree to its right ends in "Z", then
    // item 2 "P" is caught at this point.
    if (walk.have_previous && walk.previous_page != page && !order_reported &&
        !EntryLess(walk.previous, entry)) {
      Report(walk.problems, PageLabel(page) + "item " + std::to_string(i + 1) +
                                " out of order (not above page " +
                                std::to_string(walk.previous_page) + " item " +
                                std::to_string(walk.previous_item) + ")");
      order_reported = true;
    }
    // Updated even after an order problem, so the next entry is compared with its real neighbour.
    // The recursion shares this state, which is how a subtree's last entry gets compared with the
    // parent's next item.
    walk.have_previous = true;
    walk.previous = entry;
    walk.previous_page = page;
    walk.previous_item = i + 1;
    walk.summary.entries.push_back(entry);
  }
}

// Needs a complete walk and a complete free chain. Otherwise pages below a skipped child, or
// further along a broken chain, would be called lost although they are in use or free.
void ReportLostPages(const TreeWalk& walk) {
  const FileSummary& file = walk.summary.file;
  std::vector<int32_t> lost;
  for (int32_t page = 1; page < file.record_count; ++page) {
    if (walk.reached_from[page] < 0 && !file.freed.count(page)) lost.push_back(page);
  }
  if (lost.empty()) return;
  const std::string why = " (neither in the tree nor on the free chain)";
  if (lost.size() == 1) {
    Report(walk.problems,
           std::string(kWarningMark) + "page " + std::to_string(lost[0]) + " is lost" + why);
    return;
  }
  std::string list;
  for (size_t i = 0; i < lost.size() && i < kLostPagesListed; ++i) {
    list += (i == 0 ? "" : ", ") + std::to_string(lost[i]);
  }
  if (lost.size() > kLostPagesListed) list += ", ...";
  Report(walk.problems, std::string(kWarningMark) + std::to_string(lost.size()) +
                            " pages are lost" + why + ": " + list);
}

}  // namespace

// `out` is filled on failure too: for a file that cannot be opened it receives a default summary
// with `header_ok` false, so callers should look at that flag before the other fields.
std::vector<std::string> CheckRecordFile(const std::string& path, int record_size,
                                         FileSummary* out) {
  std::vector<std::string> lines;
  ProblemList problems{BaseName(path), &lines};
  FileSummary summary;
  RawFile file;
  std::string error;
  if (!OpenRaw(path, &file, &error)) {
    Report(problems, "cannot be opened: " + error);
  } else {
    CheckHeaderAndChain(file, record_size, "", problems, summary);
    // Only an index file uses the root field; a record file's is written back as it was read.
    if (summary.header_ok && summary.root != 0) {
      Report(problems, std::string(kWarningMark) + "header: root page " +
                           std::to_string(summary.root) + " in a record file (0 expected)");
    }
  }
  Finish(problems);
  if (out) *out = std::move(summary);
  return lines;
}

// The key length is tested first because the page size follows from it: 1 gives 505 bytes and 40
// gives 2455. If the header proves unusable the walk is skipped, and the summary keeps depth 0, no
// entries and `complete` false.
std::vector<std::string> CheckIndexFile(const std::string& path, int key_length,
                                        IndexSummary* out) {
  std::vector<std::string> lines;
  ProblemList problems{BaseName(path), &lines};
  IndexSummary summary;
  summary.key_length = key_length;
  RawFile file;
  std::string error;
  if (key_length < 1 || key_length > kMaxKeyLength) {
    Report(problems, "key length " + std::to_string(key_length) + " outside 1..40");
  } else if (!OpenRaw(path, &file, &error)) {
    Report(problems, "cannot be opened: " + error);
  } else {
    const int page_size = PageSize(key_length);
    CheckHeaderAndChain(file, page_size, " for key length " + std::to_string(key_length), problems,
                        summary.file);
  }
  const FileSummary& header = summary.file;
  if (header.header_ok) {
    TreeWalk walk{file, key_length, header.record_size, problems, summary};
    // One mark for each slot, the header's included, so a page number serves directly as the
    // index.
    walk.reached_from.assign(static_cast<size_t>(header.record_count), -1);
    // Root 0 means an empty index and passes: nothing is visited and the walk stays complete.
    // Pages not on the free chain are then lost; with 4 slots and only page 2 free, those are
    // pages 1 and 3.
    if (header.root < 0 || header.root >= header.record_count) {
      Report(problems, "header: root page " + std::to_string(header.root) + " outside 0.." +
                           std::to_string(header.record_count - 1));
      walk.complete = false;
    } else if (header.root != 0) {
      VisitPage(walk, header.root, 0, 1);
    }
    summary.depth = walk.leaf_depth;
    summary.complete = walk.complete;
    // Lost pages can be told only when the whole tree and the whole chain were followed.
    if (walk.complete && header.chain_ok) ReportLostPages(walk);
  }
  Finish(problems);
  // `walk` and `header` refer into `summary`, so it may be moved from only after their last use.
  if (out) *out = std::move(summary);
  return lines;
}

// The mark counts only directly after the file label, that is after the first ": ". "TELVARIN.I3:
// warning: page 7 is lost" is a warning, while the same word further along a line is not.
bool IsWarning(std::string_view problem) {
  size_t label_end = problem.find(": ");
  return label_end != std::string_view::npos &&
         problem.substr(label_end + 2, kWarningMark.size()) == kWarningMark;
}

int CountDamage(const std::vector<std::string>& problems) {
  return static_cast<int>(std::count_if(problems.begin(), problems.end(),
                                        [](const std::string& line) { return !IsWarning(line); }));
}

// Going through unsigned char keeps bytes from 128 up positive, so both hex digits index the table
// correctly: byte 0xE9 becomes \xE9.
std::string QuoteKey(std::string_view key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (unsigned char c : key) {
    if (c >= 32 && c <= 126 && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text + "\"";
}

}  // namespace keycheck

// The checks of one record file and of one index file, on files built byte by byte.
#include "tools/keycheck/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/tools/file_images.h"

namespace keycheck_test {
namespace {

using keycheck::CheckIndexFile;
using keycheck::CheckRecordFile;
using keycheck::FileSummary;
using keycheck::IndexSummary;
using Lines = std::vector<std::string>;

std::string Show(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text.empty() ? " (none)" : text;
}

// Six slots: the header, then records 1..5 of which 3 and then 5 were erased (chain 5, 3).
FileImage RecordFileWithHoles() {
  FileImage image = NewFile(183);
  // Each record is filled with its own letter, 'b' for record 1 up to 'f' for record 5.
  for (int i = 1; i <= 5; ++i)
    Append(image, std::vector<uint8_t>(183, static_cast<uint8_t>('a' + i)));
  // An erased record goes to the head of the chain, so the order of these calls matters: the
  // header ends up with first free 5 and count 2, record 5 links to 3, and record 3 ends the chain
  // with -1. The damage cases below rely on exactly this.
  Erase(image, 3);
  Erase(image, 5);
  return image;
}

TEST(CheckRecordFile, SoundFilesAreCleanAndSummarised) {
  TempFolder folder;
  const std::string path = folder / "KESTOVA.DAT";
  WriteImage(NewFile(183), path);
  FileSummary fresh;
  EXPECT_EQ(CheckRecordFile(path, 183, &fresh), Lines{});
  EXPECT_TRUE(fresh.header_ok && fresh.chain_ok);
  // The count includes the header's own slot, so a file without records has 1.
  EXPECT_EQ(fresh.record_count, 1);
  EXPECT_TRUE(fresh.freed.empty());

  WriteImage(RecordFileWithHoles(), path);
  for (int expected : {183, 0}) {  // given, or taken from the header
    FileSummary summary;
    EXPECT_EQ(CheckRecordFile(path, expected, &summary), Lines{});
    EXPECT_EQ(summary.record_size, 183);
    EXPECT_EQ(summary.record_count, 6);
    EXPECT_EQ(summary.first_free, 5);
    EXPECT_EQ(summary.free_count, 2);
    EXPECT_EQ(summary.freed, (std::set<int32_t>{3, 5}));
    EXPECT_TRUE(summary.chain_ok);
  }
}

TEST(CheckRecordFile, ReportsEachDamageExactly) {
  struct Case {
    const char* name;
    int expected_size;  // given to the check; 0 takes it from the header
    std::function<void(FileImage&)> damage;
    Lines problems;
  };
  // Each damage starts from the sound file with holes, whose valid records are 1..5. SetHeader's
  // numbers are the first free record, the free count and the root page; Put32 at offset 0 of an
  // erased record changes its link. Setting the head to 3 while the count stays 2, for example,
  // leaves a chain of just record 3, hence "holds 1 record".
  const Case cases[] = {
      {"cycle in the chain",
       183,
       [](FileImage& f) { Put32(f.records[3], 0, 5); },
       {"KESTOVA.DAT: record 3: next free record 5 is already on the free chain (a cycle)"}},
      {"record erased onto itself",
       183,
       [](FileImage& f) { Put32(f.records[5], 0, 5); },
       {"KESTOVA.DAT: record 5: next free record 5 is already on the free chain (a cycle)"}},
      {"chain head past the end",
       183,
       [](FileImage& f) { SetHeader(f, 6, 2, 0); },
       {"KESTOVA.DAT: header: first free record 6 outside 1..5 (or -1)"}},
      {"chain head at the header",
       183,
       [](FileImage& f) { SetHeader(f, 0, 2, 0); },
       {"KESTOVA.DAT: header: first free record 0 outside 1..5 (or -1)"}},
      {"link to the header",
       183,
       [](FileImage& f) { Put32(f.records[5], 0, 0); },
       {"KESTOVA.DAT: record 5: next free record 0 outside 1..5 (or -1)"}},
      {"negative link",
       183,
       [](FileImage& f) { Put32(f.records[3], 0, -7); },
       {"KESTOVA.DAT: record 3: next free record -7 outside 1..5 (or -1)"}},
      {"free count above the chain",
       183,
       [](FileImage& f) { SetHeader(f, 5, 3, 0); },
       {"KESTOVA.DAT: header: free record count 3, but the free chain holds 2 records"}},
      {"chain shorter than the count",
       183,
       [](FileImage& f) { SetHeader(f, 3, 2, 0); },
       {"KESTOVA.DAT: header: free record count 2, but the free chain holds 1 record"}},
      {"record size differs",
       900,
       [](FileImage&) {},
       {"KESTOVA.DAT: header: record size 183, expected 900"}},
      {"record size below 14",
       0,
       [](FileImage& f) { f.records[0][12] = 13; },
       {"KESTOVA.DAT: header: record size 13 outside 14..900"}},
      {"record size above 900",
       0,
       [](FileImage& f) {
         // The size is stored low byte first at offsets 12 and 13: 901 is 0x385, so 0x85 and then
         // 0x03.
         f.records[0][12] = 901 & 0xFF;
         f.records[0][13] = 901 >> 8;
       },
       {"KESTOVA.DAT: header: record size 901 outside 14..900"}},
      {"a partial record at the end",
       183,
       [](FileImage& f) { f.tail.assign(50, 0); },
       {"KESTOVA.DAT: file length 1148 is not a whole number of records of 183 bytes (a partial "
        "record of 50 bytes at the end)"}},
      {"shorter than its header",
       0,
       [](FileImage& f) {
         // The 100 bytes left still hold the size field at offset 12, so the message can name 183
         // even though no size was given. The empty file below has no such field, and its message
         // leaves the size out.
         f.records.resize(1);
         f.records[0].resize(100);
       },
       {"KESTOVA.DAT: file length 100 is shorter than one record (183 bytes)"}},
      {"empty file",
       183,
       [](FileImage& f) { f.records.clear(); },
       {"KESTOVA.DAT: file length 0 is shorter than one record (183 bytes)"}},
      {"empty file, size from the header",
       0,
       [](FileImage& f) { f.records.clear(); },
       {"KESTOVA.DAT: file length 0 is shorter than one record"}},
      // What the layer never writes but reads without harm: warnings.
      {"header filler not zero",
       183,
       [](FileImage& f) {
         // Two filler bytes are set, but only the first, at offset 40, is reported.
         f.records[0][40] = 7;
         f.records[0][182] = 1;
       },
       {"KESTOVA.DAT: warning: header: filler byte at offset 40 is not zero"}},
      {"root field in a record file",
       183,
       [](FileImage& f) { SetHeader(f, 5, 2, 3); },
       {"KESTOVA.DAT: warning: header: root page 3 in a record file (0 expected)"}},
  };
  TempFolder folder;
  const std::string path = folder / "KESTOVA.DAT";
  for (const Case& c : cases) {
    // A fresh image for each case, so one damage cannot carry over into the next.
    FileImage image = RecordFileWithHoles();
    c.damage(image);
    WriteImage(image, path);
    // The summary is optional, and these calls pass none. The second check, inside the message,
    // runs only when the comparison fails.
    EXPECT_EQ(CheckRecordFile(path, c.expected_size, nullptr), c.problems)
        << c.name << ": got" << Show(CheckRecordFile(path, c.expected_size, nullptr));
  }
  EXPECT_EQ(CheckRecordFile(folder / "NONE.DAT", 183, nullptr),
            Lines{"NONE.DAT: cannot be opened: No such file or directory"});
}

// The index most cases damage: key length 9, 100 entries; leaves 1, 2, 3 hold 33, 33 and 32
// items, root 4 holds the entries 34 and 68 (records 34 and 68).
constexpr int kK = 9;
FileImage SmallTree() {
  // The counts add up as 33 + 33 + 32 = 98 entries in the leaves plus 2 in the root. With the
  // header the file has five slots, which is why the messages below give 0..4 for the root and
  // 1..4 for a child.
  return BuildIndex(kK, NumberedEntries(100));
}

// Decodes one page, lets `edit` change it and writes it back in the same slot. Cases can set
// count_byte or length_byte without touching the items or keys themselves, which makes a page that
// contradicts its own contents.
void EditPage(FileImage& image, int32_t page, const std::function<void(Page&)>& edit) {
  Page content = ReadPage(image, kK, page);
  edit(content);
  WritePage(image, kK, page, content);
}

TEST(CheckIndexFile, SoundTreesAreCleanAndListEveryEntry) {
  struct Case {
    const char* name;
    int key_length;
    std::vector<IndexEntry> entries;
    Fill fill;
    int depth;
  };
  std::vector<IndexEntry> duplicates;  // one key, record numbers ascending (signed)
  // 90 entries with record numbers -30 to 59. Compared as unsigned, the negative numbers would
  // sort after 59 and this sound tree would be reported as out of order.
  for (int i = -30; i < 60; ++i) duplicates.push_back({"A", i});
  // A page holds at most 50 items, so a full tree of two levels has room for 50 + 51 * 50 = 2600
  // entries. 5000 therefore need three levels even when full, while 1400 reach three only because
  // the pages are filled sparsely. An empty index has depth 0 and a single leaf depth 1.
  const Case cases[] = {
      {"empty", 9, {}, Fill::kSparse, 0},
      {"one leaf", 9, NumberedEntries(50), Fill::kSparse, 1},
      {"two levels", 9, NumberedEntries(100), Fill::kSparse, 2},
      {"three levels, sparse", 9, NumberedEntries(1400), Fill::kSparse, 3},
      {"three levels, full", 9, NumberedEntries(5000), Fill::kFull, 3},
      {"key length 40", 40, NumberedEntries(300, 40), Fill::kFull, 2},
      {"duplicate keys by record number", 1, duplicates, Fill::kSparse, 2},
  };
  TempFolder folder;
  const std::string path = folder / "TELVARIN.I3";
  for (const Case& c : cases) {
    WriteImage(BuildIndex(c.key_length, c.entries, c.fill), path);
    IndexSummary summary;
    EXPECT_EQ(CheckIndexFile(path, c.key_length, &summary), Lines{}) << c.name;
    EXPECT_TRUE(summary.complete) << c.name;
    EXPECT_EQ(summary.depth, c.depth) << c.name;
    // Compares the whole list, so a tree walk that visited the entries out of key order would fail
    // here as well.
    EXPECT_EQ(summary.entries, c.entries) << c.name;
  }
}

TEST(CheckIndexFile, ReportsEachDamageExactly) {
  struct Case {
    const char* name;
    std::function<void(FileImage&)> damage;
    Lines problems;
  };
  const std::string lost = " (neither in the tree nor on the free chain)";
  // Messages number items from 1 while the code indexes them from 0, so a change to p.items[4] is
  // reported as item 5. Entries are ordered by key and then by record number, and an inner item
  // must lie above everything in its left subtree and below everything in its right one. Cases
  // with an empty list are sound trees close to a limit, there to catch a check that is too
  // strict.
  const Case cases[] = {
      {"page size of another key length",
       [](FileImage& f) { f = BuildIndex(10, NumberedEntries(100, 10)); },
       {"TELVARIN.I3: header: record size 955, expected 905 for key length 9"}},
      {"root past the end",
       [](FileImage& f) { SetHeader(f, -1, 0, 5); },
       {"TELVARIN.I3: header: root page 5 outside 0..4"}},
      {"negative root",
       [](FileImage& f) { SetHeader(f, -1, 0, -1); },
       {"TELVARIN.I3: header: root page -1 outside 0..4"}},
      {"item count 0",
       [](FileImage& f) { EditPage(f, 2, [](Page& p) { p.count_byte = 0; }); },
       {"TELVARIN.I3: page 2: item count 0"}},
      {"item count 51",
       [](FileImage& f) { EditPage(f, 2, [](Page& p) { p.count_byte = 51; }); },
       {"TELVARIN.I3: page 2: item count 51 (more than 50)"}},
      {"item count 24 outside the root",
       [](FileImage& f) { EditPage(f, 2, [](Page& p) { p.count_byte = 24; }); },
       {"TELVARIN.I3: page 2: item count 24 (fewer than 25 outside the root)"}},
      {"root of one item over two leaves is sound",
       [](FileImage& f) { f = BuildIndex(kK, NumberedEntries(51)); },
       {}},
      {"key length above K",
       [](FileImage& f) { EditPage(f, 1, [](Page& p) { p.items[4].length_byte = 10; }); },
       {"TELVARIN.I3: page 1: item 5: key length 10 (more than 9)"}},
      {"items swapped within a page",
       [](FileImage& f) { EditPage(f, 1, [](Page& p) { std::swap(p.items[2], p.items[3]); }); },
       {"TELVARIN.I3: page 1: item 4 out of order (not above item 3)"}},
      {"an entry twice within a page",
       [](FileImage& f) { EditPage(f, 1, [](Page& p) { p.items[3] = p.items[2]; }); },
       {"TELVARIN.I3: page 1: item 4 out of order (not above item 3)"}},
      {"equal keys with the record numbers descending",
       [](FileImage& f) {
         // Items 3 and 4 get the same key, and item 4 a record number one lower, so only the
         // record numbers break the order. The next case keeps the ascending record numbers and is
         // sound.
         EditPage(f, 1, [](Page& p) {
           p.items[3].key = p.items[2].key;
           p.items[3].record = p.items[2].record - 1;
         });
       },
       {"TELVARIN.I3: page 1: item 4 out of order (not above item 3)"}},
      {"equal keys with the record numbers ascending are sound",
       [](FileImage& f) { EditPage(f, 1, [](Page& p) { p.items[3].key = p.items[2].key; }); },
       {}},
      {"a leaf entry below its parent's item",
       [](FileImage& f) { EditPage(f, 2, [](Page& p) { p.items[0].key = "000000000"; }); },
       {"TELVARIN.I3: page 2: item 1 out of order (not above page 4 item 1)"}},
      {"a parent item below its left subtree",
       [](FileImage& f) { EditPage(f, 4, [](Page& p) { p.items[0].key = "000000005"; }); },
       {"TELVARIN.I3: page 4: item 1 out of order (not above page 1 item 33)"}},
      {"leaves at two depths",
       [](FileImage& f) {
         // Root 29: leaf 1 on the left, on the right inner page 28 over leaves 2..27.
         std::vector<IndexEntry> all = NumberedEntries(701);
         // The 701 entries split into 25 for the left leaf, one for the root and 675 for the right
         // subtree. Those 675 are 26 leaves of 25 plus the 25 items of page 28, so every page
         // outside the root has the minimum of 25 and only the depth is wrong.
         f = NewFile(keycheck::PageSize(kK));
         // The subtrees are appended before the root because the root needs their page numbers.
         // Leaf 1 is reached first and sets the expected depth of 2; page 2 is the first leaf to
         // differ, and the other leaves at depth 3 add no further lines.
         int32_t left = AddTree(f, kK, {all.begin(), all.begin() + 25});
         int32_t right = AddTree(f, kK, {all.begin() + 26, all.end()});
         Page root;
         root.leftmost = left;
         root.items.push_back(Item{all[25].record, right, all[25].key});
         SetHeader(f, -1, 0, Append(f, EncodePage(kK, root)));
       },
       {"TELVARIN.I3: page 2: leaf at depth 3, but page 1 is a leaf at depth 2"}},
      {"an inner page with a child 0",
       [](FileImage& f) { EditPage(f, 4, [](Page& p) { p.items[1].right = 0; }); },
       {"TELVARIN.I3: page 4: 1 of its 3 children is 0 (a leaf has all its children 0, an "
        "inner page none)",
        "TELVARIN.I3: warning: page 3 is lost" + lost}},
      {"right child past the end",
       [](FileImage& f) { EditPage(f, 4, [](Page& p) { p.items[0].right = 5; }); },
       {"TELVARIN.I3: page 4: item 1: right child 5 outside 1..4"}},
      {"negative leftmost child",
       [](FileImage& f) { EditPage(f, 4, [](Page& p) { p.leftmost = -3; }); },
       {"TELVARIN.I3: page 4: leftmost child -3 outside 1..4"}},
      {"a page reached twice",
       [](FileImage& f) { EditPage(f, 4, [](Page& p) { p.items[1].right = 2; }); },
       {"TELVARIN.I3: page 2: reached twice (both times from page 4)"}},
      {"the root its own child",
       [](FileImage& f) { EditPage(f, 4, [](Page& p) { p.leftmost = 4; }); },
       {"TELVARIN.I3: page 4: reached twice (from the header and from page 4)"}},
      {"a page of the tree on the free chain",
       [](FileImage& f) {
         // Page 3 becomes a complete free chain of one, with link -1, head 3 and count 1, while
         // the root 4 still has it as its last child.
         Put32(f.records[3], 0, -1);
         SetHeader(f, 3, 1, 4);
       },
       {"TELVARIN.I3: page 3: in the tree (reached from page 4) and on the free chain"}},
      {"erased pages on the chain are sound",
       [](FileImage& f) {
         // Append returns the new page's number, which Erase then puts on the chain. Pages 5 and 6
         // are outside the tree but on the chain, so they are not lost.
         Erase(f, Append(f, {}));
         Erase(f, Append(f, {}));
       },
       {}},
      {"a lost page",
       [](FileImage& f) { Append(f, f.records[3]); },
       {"TELVARIN.I3: warning: page 5 is lost" + lost}},
      {"lost pages",
       [](FileImage& f) {
         // Adds pages 5, 6 and 7 but erases only 6, so the warning names 5 and 7.
         Append(f, f.records[3]);
         Erase(f, Append(f, {}));
         Append(f, {});
       },
       {"TELVARIN.I3: warning: 2 pages are lost" + lost + ": 5, 7"}},
      {"empty index with a page left over",
       [](FileImage& f) {
         // With no entries the file is just its header, so the appended page gets number 1 and
         // nothing refers to it.
         f = BuildIndex(kK, {});
         Append(f, {});
       },
       {"TELVARIN.I3: warning: page 1 is lost" + lost}},
      {"root page cut short",
       [](FileImage& f) {
         // The first 500 bytes of page 4 are kept as the tail before the page is dropped. The
         // length becomes 4 * 905 + 500 = 4120, and with four whole slots left the root number 4
         // is out of range, which gives the second line.
         f.tail.assign(f.records[4].begin(), f.records[4].begin() + 500);
         f.records.pop_back();
       },
       {"TELVARIN.I3: file length 4120 is not a whole number of records of 905 bytes (a "
        "partial record of 500 bytes at the end)",
        "TELVARIN.I3: header: root page 4 outside 0..3"}},
  };
  TempFolder folder;
  const std::string path = folder / "TELVARIN.I3";
  for (const Case& c : cases) {
    FileImage image = SmallTree();
    c.damage(image);
    WriteImage(image, path);
    Lines got = CheckIndexFile(path, kK, nullptr);
    // Compares the complete list in order, so an extra follow-on message fails the case just as a
    // missing one does.
    EXPECT_EQ(got, c.problems) << c.name << ": got" << Show(got);
  }
}

TEST(CheckIndexFile, LostPagesAreWarningsNotDamage) {
  TempFolder folder;
  FileImage image = SmallTree();
  // A copy of leaf 3 becomes page 5. Its contents are valid, but no page or chain link leads to
  // it.
  Append(image, image.records[3]);
  WriteImage(image, folder / "TELVARIN.I3");
  Lines got = CheckIndexFile(folder / "TELVARIN.I3", kK, nullptr);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(keycheck::IsWarning(got[0]));
  // The file gives one line, yet the damage count is 0, because warnings are not counted as
  // damage.
  EXPECT_EQ(keycheck::CountDamage(got), 0);
  EXPECT_FALSE(keycheck::IsWarning("TELVARIN.I3: page 2: item count 0"));
}

TEST(CheckIndexFile, ADescentThatDoesNotEndIsCutOff) {
  // 40 pages, each with one item and the next page as its leftmost child.
  FileImage image = NewFile(keycheck::PageSize(kK));
  const int kPages = 40;
  for (int i = 1; i <= kPages; ++i) {
    Page page;
    // Each page leads to the next, and page 40 ends the path with child 0. The root, page 1, is at
    // depth 1, so page 33 is the first one deeper than 32.
    page.leftmost = i < kPages ? i + 1 : 0;
    page.items.push_back(Item{i, 0, "key"});
    Append(image, EncodePage(kK, page));
  }
  SetHeader(image, -1, 0, 1);
  TempFolder folder;
  WriteImage(image, folder / "TELVARIN.I3");
  IndexSummary summary;
  Lines got = CheckIndexFile(folder / "TELVARIN.I3", kK, &summary);
  // Searches for the one line instead of comparing the list, since these pages break other rules
  // too: they hold a single item, and most have one child that is 0 and one that is not.
  EXPECT_NE(
      std::find(got.begin(), got.end(), "TELVARIN.I3: page 33: more than 32 levels below the root"),
      got.end())
      << Show(got);
  // A walk that was cut off must not pass its entry list off as the whole index.
  EXPECT_FALSE(summary.complete);
}

TEST(CheckIndexFile, ListsAtMostAHundredProblemsAFile) {
  FileImage image = BuildIndex(kK, NumberedEntries(150));
  // Starts at 1 to leave the header alone. Every one of the 150 entries, in leaves and root alike,
  // gets a key length above 9 and so one problem.
  for (int32_t page = 1; page < static_cast<int32_t>(image.records.size()); ++page) {
    EditPage(image, page, [](Page& p) {
      for (Item& item : p.items) item.length_byte = 200;
    });
  }
  TempFolder folder;
  WriteImage(image, folder / "TELVARIN.I3");
  Lines got = CheckIndexFile(folder / "TELVARIN.I3", kK, nullptr);
  // One hundred problems are listed, and one closing line counts the rest: 150 - 100 = 50.
  ASSERT_EQ(got.size(), static_cast<size_t>(keycheck::kMaxProblemsPerFile + 1));
  EXPECT_EQ(got.back(), "TELVARIN.I3: 50 more problems not listed");
}

// Damaged bytes of every kind must give problem lines, never a crash, a hang or a read past a
// buffer (run under the sanitizers this also checks the reads).
TEST(CheckIndexFile, SurvivesRandomDamage) {
  const FileImage sound = BuildIndex(kK, NumberedEntries(1400));
  TempFolder folder;
  const std::string path = folder / "TELVARIN.I3";
  // The fixed seed repeats the same sequence of random numbers on every run, so a failing round
  // can be reproduced.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    FileImage image = sound;
    // Slot 0 is included, so the header gets damaged as well as the pages.
    std::uniform_int_distribution<size_t> record_of(0, image.records.size() - 1);
    int changes = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < changes; ++i) {
      std::vector<uint8_t>& record = image.records[record_of(random)];
      // About half of the changes stay in the first 40 bytes, where the structure is; spread
      // evenly over 905 bytes, most would hit only keys and records further on.
      size_t at = random() % 40;  // the header, counts, children and first items
      if (random() % 2) at = random() % record.size();
      record[at] = static_cast<uint8_t>(random());
    }
    // One round in eight cuts the file to between 1 slot and its full length, so the header slot
    // is always kept. Independently, one in eight gets a tail of up to 904 bytes, less than a
    // whole page.
    if (random() % 8 == 0) image.records.resize(1 + random() % image.records.size());
    if (random() % 8 == 0) image.tail.assign(random() % 905, static_cast<uint8_t>(random()));
    WriteImage(image, path);
    IndexSummary summary;
    // Which problems are found is not judged, since the damage is random and may even leave the
    // tree sound. Each line must only begin with the file's name.
    for (const std::string& line : CheckIndexFile(path, kK, &summary)) {
      ASSERT_EQ(line.rfind("TELVARIN.I3: ", 0), 0u) << line;
    }
    // The same bytes are also read as a record file, with the size taken from the possibly damaged
    // header.
    CheckRecordFile(path, 0, nullptr);
  }
  for (int round = 0; round < 100; ++round) {  // garbage from the first byte
    // The length runs from 0 to 19999, so an empty file is possible too.
    std::vector<uint8_t> bytes(random() % 20000);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    // A wrong page size ends the check at the header, so every other round stores 905 there (0x89,
    // 0x03) to let it get as far as the garbage pages. Bytes 8 to 11 get a small number from 0 to
    // 19. The length test makes sure that offset 13 exists.
    if (bytes.size() > 14 && round % 2) {  // a plausible header over garbage pages
      bytes[12] = 905 & 0xFF;
      bytes[13] = 905 >> 8;
      bytes[8] = static_cast<uint8_t>(random() % 20);
      bytes[9] = bytes[10] = bytes[11] = 0;
    }
    // The image has no records, only a tail, so the file consists of exactly these bytes.
    FileImage image;
    image.tail = bytes;
    WriteImage(image, path);
    CheckIndexFile(path, kK, nullptr);
    CheckRecordFile(path, 0, nullptr);
  }
}

}  // namespace
}  // namespace keycheck_test

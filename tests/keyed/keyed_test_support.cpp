#include "keyed_test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace keyed_test {

TempDir::TempDir() {
  char buffer[4096];
  previous_ = getcwd(buffer, sizeof buffer) ? buffer : ".";
  std::string pattern = std::filesystem::temp_directory_path().string() + "/keyed_test_XXXXXX";
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
  if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "chdir failed";
}

TempDir::~TempDir() {
  if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

console::DateTime TestStart() {
  console::DateTime t;
  t.year = 1994;
  t.month = 3;
  t.day = 7;
  t.hour = 9;
  t.minute = 5;
  t.second = 2;
  return t;
}

KitTest::KitTest() {
  console::MemoryStart(con, TestStart());
  keyed::KitInit(kit, con);
}

KitTest::~KitTest() {
  keyed::KitRelease(kit);
}

void KitTest::Restart() {
  keyed::KitRelease(kit);
  kit = keyed::Kit{};
  con = console::Console{};
  console::MemoryStart(con, TestStart());
  keyed::KitInit(kit, con);
}

std::string KitTest::ErrorFileText() const {
  const std::vector<uint8_t> bytes = ReadBytes("KEYFILE.ERR");
  return std::string(bytes.begin(), bytes.end());
}

std::string KitTest::ExpectedReport(int error, const std::string& file, int32_t record) const {
  (void)this;
  // The tone's 200 ms lie between the start of the clock and the time written; the tests
  // run the report with the clock otherwise untouched.
  std::string text = "Keyed File Fatal Error generated at  9:5:2 3/7/1994\r\n\r\n";
  text += "Error " + std::to_string(error) + ": Run keycheck on the file for debugging info.\r\n";
  text += "\r\n";
  if (error != keyed::kErrorNoMemory) {
    text += "File: " + file + "\r\n";
    text += "Record: " + std::to_string(record) + "\r\n";
  }
  return text;
}

std::vector<uint8_t> ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& name) {
  return std::filesystem::exists(name);
}

void AppendInt32(std::vector<uint8_t>& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void AppendUint16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void AppendZeros(std::vector<uint8_t>& out, size_t n) {
  out.insert(out.end(), n, 0);
}

std::vector<uint8_t> HeaderBytes(int32_t first_free, int32_t free_count, int32_t root,
                                 uint16_t record_size) {
  std::vector<uint8_t> out;
  AppendInt32(out, first_free);
  AppendInt32(out, free_count);
  AppendInt32(out, root);
  AppendUint16(out, record_size);
  AppendZeros(out, record_size - 14u);
  return out;
}

namespace {

int32_t Int32At(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return INT32_MIN;
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                              static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

std::vector<std::string> RawPage::Keys() const {
  std::vector<std::string> keys;
  for (const RawItem& item : items) keys.push_back(item.key);
  return keys;
}

RawHeader ReadHeader(const std::string& name) {
  const std::vector<uint8_t> b = ReadBytes(name);
  RawHeader h;
  if (b.size() < 14) return h;
  h.first_free = Int32At(b, 0);
  h.free_count = Int32At(b, 4);
  h.root = Int32At(b, 8);
  h.record_size = b[12] | b[13] << 8;
  return h;
}

namespace {

RawPage PageFromBytes(const std::vector<uint8_t>& b, int key_length, int32_t page) {
  const size_t size = keyed::PageSize(key_length);
  const size_t at = size * page;
  RawPage p;
  if (page < 0 || at + size > b.size()) return p;
  p.count = b[at];
  p.leftmost = Int32At(b, at + 1);
  for (int i = 0; i < p.count && i < keyed::kPageItems; ++i) {
    const size_t slot = at + 5 + i * (key_length + 9);
    RawItem item;
    item.record = Int32At(b, slot);
    item.child = Int32At(b, slot + 4);
    const int length = std::min<int>(b[slot + 8], key_length);
    item.key.assign(reinterpret_cast<const char*>(&b[slot + 9]), length);
    p.items.push_back(item);
  }
  return p;
}

}  // namespace

RawPage ReadPage(const std::string& name, int key_length, int32_t page) {
  return PageFromBytes(ReadBytes(name), key_length, page);
}

std::vector<int32_t> FreeChain(const std::string& name, int record_size, int limit) {
  const std::vector<uint8_t> b = ReadBytes(name);
  std::vector<int32_t> chain;
  for (int32_t n = Int32At(b, 0); n != -1 && limit-- > 0; n = Int32At(b, size_t(n) * record_size))
    chain.push_back(n);
  return chain;
}

namespace {

// A small walk of the tree invariants over the raw bytes.
struct Walk {
  const std::vector<uint8_t>& bytes;
  int key_length;
  int32_t pages;
  std::vector<std::string> problems;
  std::vector<Entry>* entries;
  std::set<int32_t> seen;
  int leaf_depth = -1;

  void Visit(int32_t page, int depth, bool root) {
    if (page < 1 || page >= pages || !seen.insert(page).second) {
      problems.push_back("page " + std::to_string(page) + " out of range or reached twice");
      return;
    }
    const RawPage p = PageFromBytes(bytes, key_length, page);
    if (p.count < (root ? 1 : keyed::kMinPageItems) || p.count > keyed::kPageItems) {
      problems.push_back("page " + std::to_string(page) + ": item count " +
                         std::to_string(p.count));
      return;
    }
    const bool leaf = p.leftmost == 0;
    for (const RawItem& item : p.items)
      if ((item.child == 0) != leaf) problems.push_back("page " + std::to_string(page) + ": mixed");
    if (leaf) {
      if (leaf_depth < 0) leaf_depth = depth;
      if (leaf_depth != depth) problems.push_back("leaves at different depths");
    }
    if (!leaf) Visit(p.leftmost, depth + 1, false);
    for (const RawItem& item : p.items) {
      const Entry e{item.key, item.record};
      if (!entries->empty() && !(entries->back() < e))
        problems.push_back("page " + std::to_string(page) + ": out of order");
      entries->push_back(e);
      if (!leaf) Visit(item.child, depth + 1, false);
    }
  }
};

}  // namespace

std::vector<std::string> CheckIndex(const std::string& name, int key_length,
                                    std::vector<Entry>* entries, int* depth) {
  std::vector<Entry> local;
  if (!entries) entries = &local;
  entries->clear();
  const std::vector<uint8_t> bytes = ReadBytes(name);
  const RawHeader h = ReadHeader(name);
  const int size = keyed::PageSize(key_length);
  Walk walk{bytes, key_length, static_cast<int32_t>(bytes.size() / size), {}, entries, {}, -1};
  if (h.record_size != size) walk.problems.push_back("page size");
  if (h.root != 0) walk.Visit(h.root, 1, true);
  const std::vector<int32_t> chain = FreeChain(name, size, walk.pages);
  for (int32_t freed : chain) {
    if (walk.seen.count(freed)) walk.problems.push_back("page on the free chain in use");
  }
  if (static_cast<int>(chain.size()) != h.free_count) walk.problems.push_back("free count");
  if (depth) *depth = h.root == 0 ? 0 : walk.leaf_depth;
  return walk.problems;
}

std::vector<Entry> StepAll(keyed::Kit& kit, keyed::IndexFile& index) {
  std::vector<Entry> all;
  index.path.clear();
  int32_t record = 0;
  std::string key;
  for (;;) {
    keyed::IndexStepNext(kit, index, record, key);
    if (!kit.StatusOk) break;
    all.push_back({key, record});
  }
  return all;
}

}  // namespace keyed_test

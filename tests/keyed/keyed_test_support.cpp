/*
 * Gives each test a scratch directory and a recording kit, and decodes index files straight from
 * their bytes, so that expectations do not rest on the layer that wrote them. KitTest holds its
 * directory, reports and kit in that order: relative names land in the scratch directory, and the
 * reporter's reference to the reports outlives the kit. The raw readers load the whole file again
 * on each call, so they see what has reached the file and not what the kit still holds in memory.
 */
#include "keyed_test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/keycheck/check.h"

namespace keyed_test {

// The current directory is read before the change, since the destructor has to go back to it.
// Failures are recorded with ADD_FAILURE because a constructor cannot use the ASSERT macros, which
// return.
TempDir::TempDir() {
  char buffer[4096];
  previous_ = getcwd(buffer, sizeof buffer) ? buffer : ".";
  // mkdtemp overwrites the six X's in place, so the pattern is a writable string and is copied to
  // path_ only afterwards.
  std::string pattern = std::filesystem::temp_directory_path().string() + "/keyed_test_XXXXXX";
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
  if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "chdir failed";
}

// Leaves the directory before removing it; the error_code overload keeps a failed removal from
// throwing out of a destructor.
TempDir::~TempDir() {
  if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void PrintTo(const Report& report, std::ostream* out) {
  *out << "{error " << report.error << ", file \"" << report.file << "\", record " << report.record
       << ", error file " << static_cast<int>(report.error_file) << "}";
}

keyed::FatalReporter RecordingReporter(std::vector<Report>& reports) {
  keyed::FatalReporter reporter;
  reporter.clock = [] { return kTestTime; };
  reporter.show = [&reports](const keyed::FatalReport& report) {
    reports.push_back({report.error, std::string(report.file), report.record, report.error_file});
  };
  return reporter;
}

KitTest::KitTest() {
  keyed::KitInit(kit, RecordingReporter(reports));
}

// The body runs before the members are destroyed, so the kit is released while the reports and the
// directory still exist.
KitTest::~KitTest() {
  keyed::KitRelease(kit);
}

// The reports are cleared after the release, so whatever the old kit reports while it is released
// is dropped too.
void KitTest::Restart() {
  keyed::KitRelease(kit);
  kit = keyed::Kit{};
  reports.clear();
  keyed::KitInit(kit, RecordingReporter(reports));
}

std::string KitTest::ErrorFileText() const {
  const std::vector<uint8_t> bytes = ReadBytes("KEYFILE.ERR");
  return std::string(bytes.begin(), bytes.end());
}

// The time and date are kTestTime's fields without zero padding, 9:5:2 and 3/7/1994. An
// out-of-memory report names no file or record.
std::string KitTest::ExpectedReport(int error, const std::string& file, int32_t record) {
  std::string text = "Keyed File Fatal Error generated at  9:5:2 3/7/1994\r\n\r\n";
  text += "Error " + std::to_string(error) + ": Run keycheck on the file for debugging info.\r\n";
  text += "\r\n";
  if (error != keyed::kErrorNoMemory) {
    text += "File: " + file + "\r\n";
    text += "Record: " + std::to_string(record) + "\r\n";
  }
  return text;
}

// A file that cannot be opened reads as empty, so callers cannot tell it from one of zero length.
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

// Low byte first: 505 becomes F9 01 00 00, and -1 becomes four FF bytes.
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

// The fields take 14 bytes and zeros fill the rest, 891 of them for a 905-byte record. record_size
// must be at least 14, or the unsigned subtraction wraps.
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

// INT32_MIN stands for a read past the end of the bytes.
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

// A file shorter than the 14 bytes of fields gives a header of zeros, record_size included.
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

// Page n starts n page sizes into the file, the header taking the place of page 0. With 9-byte
// keys a page is 905 bytes and an item 18, so the second item of page 1 starts at 905 + 5 + 18 =
// 928. A page not wholly inside the file comes back with no items.
RawPage PageFromBytes(const std::vector<uint8_t>& b, int key_length, int32_t page) {
  const size_t size = keyed::PageSize(key_length);
  const size_t at = size * page;
  RawPage p;
  if (page < 0 || at + size > b.size()) return p;
  p.count = b[at];
  p.leftmost = Int32At(b, at + 1);
  // count keeps the raw byte, but the items stop at a page's capacity, so a damaged count cannot
  // lead past the page.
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
  // Each erased page holds the next link in its first four bytes, as the header does: header 3,
  // page 3 holding 2 and page 2 holding -1 give {3, 2}. The limit ends a chain that loops.
  for (int32_t n = Int32At(b, 0); n != -1 && limit-- > 0; n = Int32At(b, size_t(n) * record_size))
    chain.push_back(n);
  return chain;
}

// Both outputs may be null, and they are filled even when problems are found.
std::vector<std::string> CheckIndex(const std::string& name, int key_length,
                                    std::vector<Entry>* entries, int* depth) {
  keycheck::IndexSummary summary;
  // The layer leaves no page lost: a warning counts as a problem here.
  std::vector<std::string> problems = keycheck::CheckIndexFile(name, key_length, &summary);
  if (!summary.complete) problems.push_back("the index could not be read whole");
  if (entries) {
    entries->clear();
    for (const keycheck::IndexEntry& e : summary.entries) entries->push_back({e.key, e.record});
  }
  if (depth) *depth = summary.depth;
  return problems;
}

std::vector<Entry> StepAll(keyed::Kit& kit, keyed::IndexFile& index) {
  std::vector<Entry> all;
  // Drops any position an earlier search left, so the walk does not start from there.
  index.path.clear();
  int32_t record = 0;
  std::string key;
  for (;;) {
    keyed::IndexStepNext(kit, index, record, key);
    // Any step that clears StatusOk ends the walk, so the kit is left with StatusOk false.
    if (!kit.StatusOk) break;
    all.push_back({key, record});
  }
  return all;
}

}  // namespace keyed_test

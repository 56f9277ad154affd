// keycheck on logs it did not see a program write: names of other files, lengths past every
// bound, sparse logs that claim gigabytes, tens of thousands of commits, damage in the middle,
// files deleted under a kept log. Its own executable: it counts every allocation, so that the
// memory a check takes is seen whatever the log claims.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "keyed/keyed.h"
#include "tests/keyed/log_builder.h"
#include "tests/tools/file_images.h"
#include "tools/keycheck/check.h"

namespace {
size_t largest_allocation = 0;
size_t allocated_bytes = 0;
}  // namespace

void* operator new(std::size_t size) {
  largest_allocation = std::max(largest_allocation, size);
  allocated_bytes += size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  largest_allocation = std::max(largest_allocation, size);
  allocated_bytes += size;
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace keycheck_test {
namespace {

using keyed_test::LogBuilder;
using Lines = std::vector<std::string>;

constexpr size_t kMiB = size_t{1} << 20;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Show(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text.empty() ? " (none)" : text;
}

bool Says(const Lines& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// A folder with TELVARIN's three files, empty and sound, made by the layer.
struct TelvarinFolder {
  TempFolder folder;
  std::string header;  // the record file's header record
  TelvarinFolder() {
    keyed::Kit kit;
    keyed::KitInit(kit);
    keyed::DataFile data;
    keyed::IndexFile indexes[2];
    keyed::DataCreate(kit, data, folder / "TELVARIN.DAT", 900);
    keyed::IndexCreate(kit, indexes[0], folder / "TELVARIN.I3", 9, true);
    keyed::IndexCreate(kit, indexes[1], folder / "TELVARIN.I7", 40, true);
    keyed::DataClose(kit, data);
    for (keyed::IndexFile& index : indexes) keyed::IndexClose(kit, index);
    keyed::KitRelease(kit);
    header = Bytes(folder / "TELVARIN.DAT");
  }
  std::string log() const { return folder / "TELVARIN.LOG"; }
  // The record file without its header, which a log's first image puts back: the files are
  // behind the log.
  void Behind() const { PutBytes(folder / "TELVARIN.DAT", ""); }
  // A check of the folder, with the largest allocation and the bytes allocated while it ran.
  Lines Check(size_t* largest = nullptr, size_t* total = nullptr) const {
    largest_allocation = allocated_bytes = 0;
    Lines lines = keycheck::CheckProgramFiles(folder.path, keycheck::Program::kTelvarin);
    if (largest) *largest = largest_allocation;
    if (total) *total = allocated_bytes;
    return lines;
  }
  // A log of `commits` commits, each the record file's header written again as it is.
  LogBuilder Commits(int commits) const {
    LogBuilder log;
    log.Name(0, "TELVARIN.DAT");
    for (int c = 0; c < commits; ++c) {
      log.Image(0, 0, header);
      log.Commit({{0, header.size()}});
    }
    return log;
  }
};

// A frame naming anything but the program's three files makes the log another's: keycheck says
// so, naming the frame's name (bytes that are not plain text shown as \xNN), and checks the
// files as they are, since the start applies none of it.
TEST(LogCheck, AFrameNamingAnotherFileIsDamageNamingIt) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"../outside/victim.txt", "\"../outside/victim.txt\""},
      {"/etc/passwd", "\"/etc/passwd\""},
      {"KESTOVA.DAT", "\"KESTOVA.DAT\""},
      {"sub/TELVARIN.DAT", "\"sub/TELVARIN.DAT\""},
      {"TELVARIN.DAT" + std::string(60, ' '), "\"TELVARIN.DAT"},
      {"\x1b[2J.DAT", "\"\\x1B[2J.DAT\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TelvarinFolder f;
    LogBuilder log;
    log.Name(0, c.name).Image(0, 0, "x").Commit({{0, 1}});
    PutBytes(f.log(), log.bytes);
    const Lines lines = f.Check();
    EXPECT_TRUE(Says(lines, "TELVARIN.LOG: frame 0 at byte 32 names " + c.shown)) << Show(lines);
    EXPECT_TRUE(Says(lines, "not a file of this program")) << Show(lines);
    EXPECT_GT(keycheck::CountDamage(lines), 0);
    EXPECT_EQ(Bytes(f.folder / "TELVARIN.DAT"), f.header);
  }
  // The program's own names in another letter case are its own.
  TelvarinFolder f;
  LogBuilder log;
  log.Name(0, "telvarin.dat").Image(0, 0, f.header).Commit({{0, f.header.size()}});
  PutBytes(f.log(), log.bytes);
  f.Behind();
  EXPECT_EQ(f.Check(), (Lines{"TELVARIN.LOG: warning: 1 committed commands not yet in the files; "
                              "the program applies them at its next start"}));
}

// Lengths past what a frame's kind can hold are never allocated, and a whole frame that breaks
// the format is damage. A sparse log claiming gigabytes is checked in a few megabytes.
TEST(LogCheck, LengthsPastTheirBoundsAreNeitherAllocatedNorTrusted) {
  TelvarinFolder f;
  // Name frames that claim 1.5 GiB each, over a sparse log of that length.
  LogBuilder sparse;
  sparse.Frame(keyed_test::kNameFrame, 0, 0, "TELVARIN.DAT", uint64_t{3} << 29);
  PutBytes(f.log(), sparse.bytes);
  std::filesystem::resize_file(f.log(), (uint64_t{3} << 29) + 4096);
  size_t largest = 0;
  Lines lines = f.Check(&largest);
  EXPECT_LT(largest, 4 * kMiB);
  EXPECT_EQ(keycheck::CountDamage(lines), 0) << Show(lines);  // a torn start: nothing counts

  struct Case {
    const char* what;
    LogBuilder log;
    const char* says;
  } cases[] = {
      {"a commit length of 2^40",
       LogBuilder().Name(0, "TELVARIN.DAT").Image(0, 0, "x").Commit({{0, uint64_t{1} << 40}}),
       "a length of 1099511627776 bytes"},
      {"an image past the largest file",
       LogBuilder().Name(0, "TELVARIN.DAT").Image(0, uint64_t{1} << 50, "x").Commit({{0, 1}}),
       "past the largest file"},
      {"a change of a file no frame names",
       LogBuilder().Name(0, "TELVARIN.DAT").Image(1, 0, "x").Commit({{0, 1}}),
       "changes file 1, which no frame names"},
      {"a commit listing more files than it holds",
       LogBuilder().Name(0, "TELVARIN.DAT").Frame(keyed_test::kCommitFrame, 2, 0, "123456789012"),
       "lists 2 files in 12 bytes"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutBytes(f.log(), c.log.bytes);
    lines = f.Check(&largest);
    EXPECT_TRUE(Says(lines, c.says)) << Show(lines);
    EXPECT_GT(keycheck::CountDamage(lines), 0);
    EXPECT_LT(largest, 4 * kMiB);
    EXPECT_EQ(Bytes(f.folder / "TELVARIN.DAT"), f.header);
  }
}

// 40,000 commits are read in work that grows with the log, not with its square: the bytes
// allocated over the check stay a small multiple of the log's length.
TEST(LogCheck, FortyThousandCommitsAreCheckedInOnePass) {
  TelvarinFolder f;
  LogBuilder log;
  log.Name(0, "TELVARIN.DAT").Image(0, 0, f.header);
  for (int c = 0; c < 40000; ++c) log.Commit({{0, f.header.size()}});
  PutBytes(f.log(), log.bytes);
  f.Behind();
  size_t largest = 0, total = 0;
  const Lines lines = f.Check(&largest, &total);
  EXPECT_TRUE(Says(lines, "40000 committed commands")) << Show(lines);
  EXPECT_EQ(keycheck::CountDamage(lines), 0) << Show(lines);
  EXPECT_LT(total, 64 * kMiB);
}

// One changed byte in the 2nd of 11 commits is damage, told by the whole commits after it,
// whichever field it falls in: a crash tears only the last commit. The same change in the last
// commit is a torn tail, as a crash leaves it: the commits before it count.
TEST(LogCheck, DamageInFrontOfWholeCommitsIsNotATornTail) {
  TelvarinFolder f;
  const LogBuilder whole = f.Commits(11);
  const size_t name_end = 32 + 32 + 12;
  const size_t commit = 32 + f.header.size() + 32 + 12;  // an image and a commit frame
  const size_t second = name_end + commit;               // the 2nd commit's image frame
  struct Case {
    const char* where;
    size_t at;
  } cases[] = {
      {"in the image's payload", second + 32 + 100},
      {"in the image's length", second + 16},
      {"in the image's sequence", second + 24},
      {"in the image's salt", second + 20},
      {"in its commit frame's checksum", second + 32 + f.header.size() + 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::string bytes = whole.bytes;
    bytes[c.at] = static_cast<char>(bytes[c.at] ^ 0x40);
    PutBytes(f.log(), bytes);
    const Lines lines = f.Check();
    EXPECT_TRUE(Says(lines, "fails its checks in front of whole later commits")) << Show(lines);
    EXPECT_TRUE(Says(lines, "move the log away")) << Show(lines);
    EXPECT_GT(keycheck::CountDamage(lines), 0);
  }
  // In the last commit, and torn off in the middle of it: 10 commits count, no damage.
  const size_t last = name_end + 10 * commit;
  for (std::string bytes : {whole.bytes, whole.bytes.substr(0, last + 500)}) {
    if (bytes.size() == whole.bytes.size()) bytes[last + 32 + 100] ^= 0x40;
    PutBytes(f.log(), bytes);
    f.Behind();
    const Lines lines = f.Check();
    EXPECT_EQ(lines, (Lines{"TELVARIN.LOG: warning: 10 committed commands not yet in the files; "
                            "the program applies them at its next start"}));
  }
}

// Files deleted under a kept log: the log has only the bytes its commands wrote, not the files,
// so the start does not make them from it, and keycheck says why. A file the log's round made
// afresh (cut to nothing first) is the log's whole and may be made again.
TEST(LogCheck, AMissingFileTheLogDidNotMakeIsNotMadeFromIt) {
  TelvarinFolder f;
  PutBytes(f.log(), f.Commits(2).bytes);
  std::filesystem::remove(f.folder / "TELVARIN.DAT");
  Lines lines = f.Check();
  EXPECT_TRUE(Says(lines, "TELVARIN.LOG: holds commands for TELVARIN.DAT, which is not there"))
      << Show(lines);
  EXPECT_GT(keycheck::CountDamage(lines), 0);
  EXPECT_FALSE(std::filesystem::exists(f.folder / "TELVARIN.DAT"));

  LogBuilder afresh;
  afresh.Name(0, "TELVARIN.DAT").Cut(0, 0).Image(0, 0, f.header).Commit({{0, f.header.size()}});
  PutBytes(f.log(), afresh.bytes);
  std::filesystem::remove(f.folder / "TELVARIN.DAT");
  lines = f.Check();
  EXPECT_FALSE(Says(lines, "which is not there")) << Show(lines);
  EXPECT_TRUE(Says(lines, "1 committed commands not yet in the files")) << Show(lines);
}

}  // namespace
}  // namespace keycheck_test

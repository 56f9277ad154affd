// The pending overlay on its own: random writes, cuts, spills and commits on a few logged files,
// each file against a plain byte vector. Every read through the kit must give the vector's bytes,
// and after each commit the file on disk must hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "keyed/keyed.h"
#include "keyed/kit_internal.h"
#include "keyed/log.h"
#include "keyed/log_pending.h"
#include "keyed/log_spill.h"
#include "keyed/log_state.h"
#include "keyed_test_support.h"

namespace {

constexpr uint16_t kRecordSize = 16;

struct ModelFile {
  std::string name;
  keyed::DataFile data;
  std::vector<uint8_t> bytes;  // what the file holds with everything pending
};

class PendingOverlayTest : public keyed_test::KitTest {
 protected:
  // Three logged files: one holding records from an earlier run, one created and committed
  // before the run, and one created once the run has started (its writes reach it at once
  // until the first commit). The bounds are small, so that the run spills and checkpoints of
  // itself as well as when told to.
  void Open(uint32_t seed) {
    rng.seed(seed);
    std::vector<uint8_t> old = keyed_test::HeaderBytes(-1, 0, 0, kRecordSize);
    for (int i = 0; i < 40 * kRecordSize; ++i) old.push_back(static_cast<uint8_t>(rng()));
    keyed_test::WriteBytes("OLD.DAT", old);
    keyed::LogOpen(kit, "M.LOG");
    keyed::LogSetBounds(kit, 4096, 48 * 1024, 4096);
    files.resize(3);
    files[0].name = "OLD.DAT";
    files[1].name = "MADE.DAT";
    files[2].name = "FRESH.DAT";
    keyed::DataOpen(kit, files[0].data, files[0].name, kRecordSize);
    keyed::DataCreate(kit, files[1].data, files[1].name, kRecordSize);
    keyed::LogCommit(kit);
    keyed::DataCreate(kit, files[2].data, files[2].name, kRecordSize);
    ASSERT_FALSE(Reported());
    // The created file's header is on the disk already; the others are committed.
    for (ModelFile& file : files) file.bytes = keyed_test::ReadBytes(file.name);
  }

  uint64_t Below(uint64_t n) { return n == 0 ? 0 : rng() % n; }

  void Write(ModelFile& file) {
    const uint64_t length = file.bytes.size();
    uint64_t offset;
    size_t size;
    if (rng() % 2 == 0) {  // records, as the layer writes them: rewritten or appended
      offset = Below(length / kRecordSize + 2) * kRecordSize;
      size = kRecordSize * (1 + Below(rng() % 4 == 0 ? 8 : 1));
    } else {  // anywhere, across extents, past the end with a gap
      offset = Below(length + 64);
      size = 1 + Below(rng() % 8 == 0 ? 6000 : 300);
    }
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    size_t done = 0;
    ASSERT_EQ(keyed::FileWriteAt(kit, file.data.handle, offset, bytes.data(), size, &done), 0);
    ASSERT_EQ(done, size);
    if (file.bytes.size() < offset + size) file.bytes.resize(offset + size, 0);
    std::copy(bytes.begin(), bytes.end(), file.bytes.begin() + static_cast<ptrdiff_t>(offset));
  }

  void Cut(ModelFile& file) {
    const uint64_t length = rng() % 3 == 0 ? 0 : Below(file.bytes.size() + 1);
    keyed::PendingCut(*kit.log, *keyed::FileOf(kit, file.data.handle), length);
    file.bytes.resize(length);
  }

  void ExpectRead(const ModelFile& file, uint64_t offset, size_t size) {
    std::vector<uint8_t> got(size, 0xA5);
    size_t done = 0;
    ASSERT_EQ(keyed::FileReadAt(kit, file.data.handle, offset, got.data(), size, &done), 0);
    const uint64_t length = file.bytes.size();
    const size_t want =
        offset >= length ? 0 : static_cast<size_t>(std::min<uint64_t>(size, length - offset));
    ASSERT_EQ(done, want) << file.name << " at " << offset;
    const auto from = file.bytes.begin() + static_cast<ptrdiff_t>(std::min(offset, length));
    const auto [model, read] =
        std::mismatch(from, from + static_cast<ptrdiff_t>(want), got.begin());
    ASSERT_TRUE(read == got.begin() + static_cast<ptrdiff_t>(want))
        << file.name << ": byte " << offset + (read - got.begin()) << " of a read of " << size
        << " at " << offset << " is " << int{*read} << ", not " << int{*model};
  }

  void ExpectSomeReads() {
    for (int i = 0; i < 3; ++i) {
      const ModelFile& file = files[Below(files.size())];
      const uint64_t length = file.bytes.size();
      if (i == 0) {
        ExpectRead(file, 0, static_cast<size_t>(length) + 8);  // the whole file and past it
      } else if (rng() % 2 == 0) {
        ExpectRead(file, Below(length / kRecordSize + 1) * kRecordSize, kRecordSize);
      } else {
        ExpectRead(file, Below(length + 32), 1 + static_cast<size_t>(Below(2 * 4096)));
      }
      if (HasFatalFailure()) return;
    }
  }

  void Commit() {
    keyed::LogCommit(kit);
    ASSERT_FALSE(Reported());
    for (const ModelFile& file : files)
      ASSERT_EQ(keyed_test::ReadBytes(file.name), file.bytes) << file.name << " after a commit";
  }

  void Run(int steps) {
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      ModelFile& file = files[Below(files.size())];
      const uint64_t what = Below(100);
      if (what < 70) {
        Write(file);
      } else if (what < 76) {
        Cut(file);
      } else if (what < 84) {
        ASSERT_TRUE(keyed::Spill(kit));
      } else if (what < 88) {
        Commit();
      }
      ASSERT_FALSE(Reported());
      if (HasFatalFailure()) return;
      ExpectSomeReads();
      if (HasFatalFailure()) return;
    }
    Commit();
  }

  void Close() {
    for (ModelFile& file : files) keyed::AbandonHandle(kit, file.data);
    files.clear();
    Restart();
    for (const char* name : {"OLD.DAT", "MADE.DAT", "FRESH.DAT", "M.LOG"}) std::remove(name);
  }

  std::mt19937 rng;
  std::vector<ModelFile> files;
};

TEST_F(PendingOverlayTest, EveryReadSeesWhatWasWrittenAndCut) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Open(seed);
    if (HasFatalFailure()) return;
    Run(500);
    if (HasFatalFailure()) return;
    Close();
  }
}

}  // namespace

// The mapping behind the file seam: transfers inside a file are copies, not system calls, the
// bytes are the file's at once, and a file shortened by someone else under an open handle
// gives the same results as without a mapping past its last page (a short read, a write that
// grows the file again), never a bus error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keyed/keyed.h"
#include "keyed_test_support.h"

namespace {

// An eighth of a page of memory, so that a file cut after record 7 is cut at a page: inside the
// last page of a file a mapping cannot tell how far the file now reaches.
constexpr uint16_t kRecordSize = 512;

std::vector<uint8_t> Record(uint8_t fill) {
  return std::vector<uint8_t>(kRecordSize, fill);
}

class SeamMappingTest : public keyed_test::KitTest, public testing::WithParamInterface<bool> {
 protected:
  // A record file of records 1..count, filled with their numbers, flushed.
  void MakeFile(int count) {
    kit.seam.map_files = GetParam();
    keyed::DataCreate(kit, data, "M.DAT", kRecordSize);
    for (int i = 1; i <= count; ++i) {
      int32_t number = 0;
      keyed::DataAppend(kit, data, number, Record(static_cast<uint8_t>(i)).data());
      ASSERT_EQ(number, i);
    }
    keyed::DataFlush(kit, data);
    ASSERT_TRUE(kit.StatusOk);
  }

  keyed::DataFile data;
};

TEST_P(SeamMappingTest, TransfersInsideTheFileAreTheFilesBytesAtOnce) {
  MakeFile(20);
  const uint64_t kernel = keyed::SeamKernelCalls(kit.seam);
  std::vector<uint8_t> record(kRecordSize);
  for (int i = 1; i <= 20; ++i) {
    keyed::DataRead(kit, data, i, record.data());
    ASSERT_EQ(record, Record(static_cast<uint8_t>(i)));
  }
  keyed::DataWrite(kit, data, 7, Record(0xAB).data());
  ASSERT_TRUE(kit.StatusOk);
  // Mapped, none of the 21 transfers reached the kernel; unmapped, every one did.
  EXPECT_EQ(keyed::SeamKernelCalls(kit.seam) - kernel, GetParam() ? 0u : 21u);

  // Another reader sees the write before any flush; the file keeps its exact length.
  std::vector<uint8_t> bytes = keyed_test::ReadBytes("M.DAT");
  ASSERT_EQ(bytes.size(), 21u * kRecordSize);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 7 * kRecordSize, bytes.begin() + 8 * kRecordSize),
            Record(0xAB));
  keyed::DataClose(kit, data);
  EXPECT_EQ(keyed_test::ReadBytes("M.DAT").size(), 21u * kRecordSize);
}

TEST_P(SeamMappingTest, ARecordCutOffUnderAnOpenHandleIsAShortRead) {
  MakeFile(20);
  ASSERT_EQ(::truncate("M.DAT", 8 * off_t{kRecordSize}), 0);
  std::vector<uint8_t> record(kRecordSize);
  keyed::DataRead(kit, data, 4, record.data());
  EXPECT_EQ(record, Record(4));
  keyed::DataRead(kit, data, 10, record.data());
  EXPECT_TRUE(kit.halted);
  EXPECT_EQ(ErrorFileText(), ExpectedReport(keyed::kErrorShortRead, "M.DAT", 10));
}

TEST_P(SeamMappingTest, AWritePastAShortenedEndGrowsTheFileAgain) {
  MakeFile(20);
  ASSERT_EQ(::truncate("M.DAT", 8 * off_t{kRecordSize}), 0);
  keyed::DataWrite(kit, data, 3, Record(0x33).data());
  keyed::DataWrite(kit, data, 15, Record(0x55).data());
  ASSERT_TRUE(kit.StatusOk);
  ASSERT_FALSE(kit.halted);

  std::vector<uint8_t> bytes = keyed_test::ReadBytes("M.DAT");
  ASSERT_EQ(bytes.size(), 16u * kRecordSize);
  auto slot = [&](int n) {
    return std::vector<uint8_t>(bytes.begin() + n * kRecordSize,
                                bytes.begin() + (n + 1) * kRecordSize);
  };
  EXPECT_EQ(slot(3), Record(0x33));
  EXPECT_EQ(slot(7), Record(7));
  EXPECT_EQ(slot(10), Record(0));  // the hole the write left reads as zeros
  EXPECT_EQ(slot(15), Record(0x55));
}

// A handle for writes around the system's cache is never mapped; what it writes in whole
// blocks the file's other handles, mapped ones included, read at once.
TEST_P(SeamMappingTest, WritesAroundTheCacheAreReadAtOnceThroughEveryHandle) {
  MakeFile(16);  // 8 KiB, two blocks
  int direct = -1;
  ASSERT_EQ(keyed::SeamOpenDirect(kit.seam, "M.DAT", &direct), 0);
  EXPECT_EQ(keyed::SeamCallCount(kit.seam, keyed::SeamCall::kOpen), 1u);
  EXPECT_TRUE(direct >= static_cast<int>(kit.seam.mappings.size()) ||
              kit.seam.mappings[static_cast<size_t>(direct)].base == nullptr);
  std::vector<uint8_t> block_before(keyed::kSeamDirectBlock);
  size_t done = 0;
  ASSERT_EQ(
      keyed::SeamReadAt(kit.seam, data.handle, 0, block_before.data(), block_before.size(), &done),
      0);
  void* memory = std::aligned_alloc(keyed::kSeamDirectBlock, keyed::kSeamDirectBlock);
  ASSERT_NE(memory, nullptr);
  std::memset(memory, 0xCD, keyed::kSeamDirectBlock);
  EXPECT_EQ(keyed::SeamWriteAt(kit.seam, direct, keyed::kSeamDirectBlock, memory,
                               keyed::kSeamDirectBlock, &done),
            0);
  EXPECT_EQ(done, keyed::kSeamDirectBlock);
  std::free(memory);
  EXPECT_EQ(keyed::SeamSyncData(kit.seam, direct), 0);
  std::vector<uint8_t> record(kRecordSize);
  keyed::DataRead(kit, data, 9, record.data());  // record 9 lies in the second block
  EXPECT_EQ(record, std::vector<uint8_t>(kRecordSize, 0xCD));
  std::vector<uint8_t> first_block(keyed::kSeamDirectBlock);
  ASSERT_EQ(
      keyed::SeamReadAt(kit.seam, data.handle, 0, first_block.data(), first_block.size(), &done),
      0);
  EXPECT_EQ(first_block, block_before);
  EXPECT_EQ(keyed::SeamClose(kit.seam, direct), 0);
  keyed::DataClose(kit, data);
  EXPECT_EQ(keyed_test::ReadBytes("M.DAT").size(), 17u * kRecordSize);
}

// A write around the cache on a descriptor the seam does not map (the log's growth) lands in
// whole blocks, and the descriptor writes through the cache again at once, unaligned writes
// included; a planned short one stops at a whole block. On a mapped descriptor it is refused
// with nothing written: the mapping's pages would hide it.
TEST_P(SeamMappingTest, AWriteAroundTheCacheLeavesItsDescriptorWritingThroughTheCache) {
  using keyed::kSeamDirectBlock;
  kit.seam.map_files = GetParam();
  int handle = -1;
  ASSERT_EQ(keyed::SeamCreate(kit.seam, "W.BIN", &handle), 0);
  size_t done = 0;
  const std::vector<uint8_t> first(kSeamDirectBlock, 0x11);
  ASSERT_EQ(keyed::SeamWriteAt(kit.seam, handle, 0, first.data(), first.size(), &done), 0);
  void* memory = std::aligned_alloc(kSeamDirectBlock, 2 * kSeamDirectBlock);
  ASSERT_NE(memory, nullptr);
  std::memset(memory, 0xAB, 2 * kSeamDirectBlock);
  const int rc = keyed::SeamWriteAroundCache(kit.seam, handle, kSeamDirectBlock, memory,
                                             kSeamDirectBlock, &done);
  std::vector<uint8_t> expected = first;
  if (GetParam()) {
    EXPECT_EQ(rc, EINVAL);
    EXPECT_EQ(done, 0u);
  } else {
    if (rc == EINVAL) {
      std::free(memory);
      keyed::SeamClose(kit.seam, handle);
      GTEST_SKIP() << "the file system refuses writes around its cache";
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(done, kSeamDirectBlock);
    EXPECT_EQ(fcntl(handle, F_GETFL) & O_DIRECT, 0);
    const uint8_t mark[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(keyed::SeamWriteAt(kit.seam, handle, 100, mark, sizeof mark, &done), 0);
    EXPECT_EQ(done, sizeof mark);
    kit.seam.fault = {.call = keyed::SeamCall::kWrite,
                      .nth = keyed::SeamCallCount(kit.seam, keyed::SeamCall::kWrite) + 1,
                      .short_transfer = true};
    EXPECT_EQ(keyed::SeamWriteAroundCache(kit.seam, handle, 2 * kSeamDirectBlock, memory,
                                          2 * kSeamDirectBlock, &done),
              0);
    EXPECT_TRUE(kit.seam.fault_hit);
    EXPECT_EQ(done, kSeamDirectBlock);
    std::copy(mark, mark + sizeof mark, expected.begin() + 100);
    expected.resize(3 * kSeamDirectBlock, 0xAB);
  }
  std::free(memory);
  EXPECT_EQ(keyed::SeamClose(kit.seam, handle), 0);
  EXPECT_EQ(keyed_test::ReadBytes("W.BIN"), expected);
}

// Once writes through the mapping take a fault's time (the kernel wrote the file back), the
// seam sends writes through the descriptor for a while and then takes the mapping again. With
// every write counted slow, a run of random writes crosses between the two paths again and
// again, within pages and across their edges: the file must hold exactly what was written, as
// seen through the seam, through another descriptor, and after the file is closed.
TEST(SeamWritebackTest, WritesHoldTheirBytesAcrossTheMappingAndTheDescriptor) {
  keyed_test::TempDir dir;
  keyed::FileSeam seam;
  int handle = -1;
  ASSERT_EQ(keyed::SeamCreate(seam, "W.DAT", &handle), 0);
  constexpr size_t kFile = 256 << 10;
  std::vector<uint8_t> model(kFile, 0);
  size_t done = 0;
  // One long write past the end: the run is made writable in the mapping at once.
  ASSERT_EQ(keyed::SeamWriteAt(seam, handle, 0, model.data(), model.size(), &done), 0);
  ASSERT_EQ(done, kFile);
  seam.fault_nanoseconds = 0;

  std::srand(24);
  std::vector<uint8_t> bytes;
  const uint64_t kernel_before = seam.kernel_transfers;
  constexpr int kWrites = 12000;
  for (int i = 0; i < kWrites; ++i) {
    // Mostly small records, now and then a run over several pages.
    const size_t size = 1 + static_cast<size_t>(std::rand()) % (i % 16 == 0 ? 9000 : 900);
    const size_t offset = static_cast<size_t>(std::rand()) % (kFile - size);
    bytes.assign(size, static_cast<uint8_t>(i * 7 + 1));
    ASSERT_EQ(keyed::SeamWriteAt(seam, handle, offset, bytes.data(), size, &done), 0);
    ASSERT_EQ(done, size);
    std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<ptrdiff_t>(offset));
    if (i % 1000 == 999) {
      std::vector<uint8_t> seen(kFile);
      ASSERT_EQ(keyed::SeamReadAt(seam, handle, 0, seen.data(), seen.size(), &done), 0);
      ASSERT_EQ(seen, model) << "through the seam after write " << i;
      ASSERT_EQ(keyed_test::ReadBytes("W.DAT"), model) << "through another descriptor after " << i;
    }
  }
  // Both paths were taken: some writes reached the kernel, most did not.
  const uint64_t kernel = seam.kernel_transfers - kernel_before;
  EXPECT_GT(kernel, 0u);
  EXPECT_LT(kernel, static_cast<uint64_t>(kWrites));
  EXPECT_EQ(keyed::SeamClose(seam, handle), 0);
  EXPECT_EQ(keyed_test::ReadBytes("W.DAT"), model);
}

// Writes that stay quick stay in the mapping: nothing goes to the kernel for a page the
// mapping keeps writing.
TEST(SeamWritebackTest, QuickWritesStayInTheMapping) {
  keyed_test::TempDir dir;
  keyed::FileSeam seam;
  int handle = -1;
  ASSERT_EQ(keyed::SeamCreate(seam, "Q.DAT", &handle), 0);
  std::vector<uint8_t> page(64 << 10, 0x11);
  size_t done = 0;
  ASSERT_EQ(keyed::SeamWriteAt(seam, handle, 0, page.data(), page.size(), &done), 0);
  seam.fault_nanoseconds = UINT64_MAX;  // no write is ever slow enough
  const uint64_t kernel_before = seam.kernel_transfers;
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(keyed::SeamWriteAt(seam, handle, static_cast<uint64_t>(i % 60) * 1000, page.data(),
                                 900, &done),
              0);
  EXPECT_EQ(seam.kernel_transfers, kernel_before);
  EXPECT_EQ(keyed::SeamClose(seam, handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Seam, SeamMappingTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Mapped" : "Unmapped";
                         });

}  // namespace

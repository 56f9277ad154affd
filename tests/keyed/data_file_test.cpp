// Record files: the bytes on disk, the free chain, the header kept in the handle, and the
// record operations' results.
#include <gtest/gtest.h>

#include "keyed/keyed.h"
#include "keyed_test_support.h"

namespace {

using keyed_test::AppendInt32;
using keyed_test::AppendZeros;
using keyed_test::HeaderBytes;
using keyed_test::ReadBytes;

// Fixture whose tests share one handle, `file`, on top of the kit that KitTest supplies. Append
// takes the record size from that handle, so a DataCreate or DataOpen must come before it.
class DataFileTest : public keyed_test::KitTest {
 protected:
  // A record of R bytes whose every byte is `fill`.
  static std::vector<uint8_t> Record(uint16_t size, uint8_t fill) {
    return std::vector<uint8_t>(size, fill);
  }
  int32_t Append(uint8_t fill) {
    // No test expects a negative number, so an append that failed to set `number` shows up as a
    // mismatch.
    int32_t number = -99;
    const std::vector<uint8_t> record = Record(file.record_size, fill);
    keyed::DataAppend(kit, file, number, record.data());
    return number;
  }
  keyed::DataFile file;
};

TEST_F(DataFileTest, FreshFileIsOneHeaderRecord) {
  // 14 is exactly the length of the header fields, so that file has no filler; 900 needs both
  // bytes of the size field.
  for (uint16_t size : {14, 20, 900}) {
    keyed::DataCreate(kit, file, "FRESH.DAT", size);
    ASSERT_TRUE(kit.StatusOk);
    // The length counts the header as slot 0, so an empty file has length 1, which is also the
    // number its first record gets.
    EXPECT_EQ(keyed::DataLength(kit, file), 1);
    keyed::DataClose(kit, file);
    // Spelled out byte by byte instead of through HeaderBytes. The four 0xFF are -1, the empty
    // free chain, and the size goes low byte first: 900 is 0x0384, stored as 0x84, 0x03.
    std::vector<uint8_t> expected = {0xFF,
                                     0xFF,
                                     0xFF,
                                     0xFF,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     static_cast<uint8_t>(size & 0xFF),
                                     static_cast<uint8_t>(size >> 8)};
    AppendZeros(expected, size - 14u);
    EXPECT_EQ(ReadBytes("FRESH.DAT"), expected) << "record size " << size;
  }
  EXPECT_FALSE(Reported());
}

TEST_F(DataFileTest, ErasedSlotsAreReusedLastErasedFirst) {
  keyed::DataCreate(kit, file, "CHAIN.DAT", 16);
  for (uint8_t i = 1; i <= 5; ++i) EXPECT_EQ(Append(0x10 * i), i);
  keyed::DataErase(kit, file, 3);
  keyed::DataErase(kit, file, 5);
  // Until the flush the header on disk is the fresh one: the chain lives in the handle.
  const std::vector<uint8_t> before_flush = ReadBytes("CHAIN.DAT");
  // The erases changed the chain head and the free count in the handle, yet the header on disk
  // still shows an empty chain.
  EXPECT_EQ(std::vector<uint8_t>(before_flush.begin(), before_flush.begin() + 16),
            HeaderBytes(-1, 0, 0, 16));
  keyed::DataFlush(kit, file);

  // Head 5 and two free slots: the chain runs 5, 3, -1.
  std::vector<uint8_t> expected = HeaderBytes(5, 2, 0, 16);
  auto add_record = [&](uint8_t fill) { expected.insert(expected.end(), 16, fill); };
  // An erased slot holds the number of the next free slot in its first four bytes and zeros in the
  // other 12, so nothing of the old fill remains.
  auto add_erased = [&](int32_t next) {
    AppendInt32(expected, next);
    AppendZeros(expected, 12);
  };
  add_record(0x10);
  add_record(0x20);
  add_erased(-1);  // record 3, erased first: the end of the chain
  add_record(0x40);
  add_erased(3);  // record 5, erased last: the head
  EXPECT_EQ(ReadBytes("CHAIN.DAT"), expected);

  // The chain gives back 5, then 3. It is then empty, so the third append extends the file at
  // number 6 and the length becomes 7.
  EXPECT_EQ(Append(0xA1), 5);
  EXPECT_EQ(Append(0xA2), 3);
  EXPECT_EQ(Append(0xA3), 6);
  EXPECT_EQ(keyed::DataLength(kit, file), 7);
  keyed::DataClose(kit, file);
  const std::vector<uint8_t> bytes = ReadBytes("CHAIN.DAT");
  ASSERT_EQ(bytes.size(), 7u * 16);
  // The flush left head 5 on disk; the close alone has to bring the emptied chain there.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), HeaderBytes(-1, 0, 0, 16));
  EXPECT_EQ(bytes[5 * 16], 0xA1);
  // The last byte of slot 3 was zeroed by the erase, so finding 0xA2 there shows the record was
  // written to its full length.
  EXPECT_EQ(bytes[3 * 16 + 15], 0xA2);
  EXPECT_EQ(bytes[6 * 16], 0xA3);
}

TEST_F(DataFileTest, ReopenedFileKeepsChainAndCountAndRecords) {
  keyed::DataCreate(kit, file, "KEEP.DAT", 183);
  for (uint8_t i = 1; i <= 4; ++i) Append(i);
  keyed::DataErase(kit, file, 2);
  std::vector<uint8_t> changed = Record(183, 0x77);
  changed[0] = 1;  // the prefix is the caller's: written and read back as given
  keyed::DataWrite(kit, file, 4, changed.data());
  // Closed without a flush, so the chain headed by slot 2 reaches the reopened handle only if the
  // close writes the header.
  keyed::DataClose(kit, file);

  keyed::DataOpen(kit, file, "keep.dat", 183);  // letter case does not matter
  ASSERT_TRUE(kit.StatusOk);
  EXPECT_EQ(keyed::DataLength(kit, file), 5);
  std::vector<uint8_t> read(183);
  keyed::DataRead(kit, file, 4, read.data());
  EXPECT_EQ(read, changed);
  keyed::DataRead(kit, file, 2, read.data());  // an erased slot can be read
  // Slot 2 was the only one erased, so its link is -1 and its first byte 0xFF, where the record
  // had 2.
  EXPECT_EQ(read[0], 0xFF);
  // Slot 2 comes off the chain first; the next append goes to the end, at 5.
  EXPECT_EQ(Append(9), 2);
  EXPECT_EQ(Append(9), 5);
  keyed::DataClose(kit, file);
  EXPECT_FALSE(Reported());
}

TEST_F(DataFileTest, CreateTruncatesAnExistingFile) {
  keyed::DataCreate(kit, file, "TRUNC.DAT", 20);
  Append(1);
  Append(2);
  keyed::DataClose(kit, file);
  keyed::DataCreate(kit, file, "TRUNC.DAT", 20);
  EXPECT_EQ(keyed::DataLength(kit, file), 1);
  keyed::DataClose(kit, file);
  EXPECT_EQ(ReadBytes("TRUNC.DAT"), HeaderBytes(-1, 0, 0, 20));
}

TEST_F(DataFileTest, OpeningAMissingFileIsSoft) {
  // Set beforehand so that the false below can only come from the open.
  kit.StatusOk = true;
  keyed::DataOpen(kit, file, "MISSING.DAT", 100);
  EXPECT_FALSE(kit.StatusOk);
  EXPECT_EQ(file.handle, -1);
  EXPECT_FALSE(Reported());
  EXPECT_FALSE(keyed_test::FileExists("KEYFILE.ERR"));
  EXPECT_FALSE(keyed_test::FileExists("MISSING.DAT"));
  // The programs then create it.
  keyed::DataCreate(kit, file, "MISSING.DAT", 100);
  EXPECT_TRUE(kit.StatusOk);
  keyed::DataClose(kit, file);
}

TEST_F(DataFileTest, CreatingInAMissingFolderIsSoft) {
  keyed::DataCreate(kit, file, "no/such/folder/X.DAT", 100);
  EXPECT_FALSE(kit.StatusOk);
  EXPECT_FALSE(Reported());
}

TEST_F(DataFileTest, OperationsLeaveStatusAsItWas) {
  keyed::DataCreate(kit, file, "FLAG.DAT", 20);
  // Both starting values are tried, because an operation that set the flag would go unnoticed from
  // true, and one that cleared it from false.
  for (bool before : {true, false}) {
    kit.StatusOk = before;
    Append(1);
    keyed::DataErase(kit, file, 1);
    std::vector<uint8_t> r(20);
    keyed::DataRead(kit, file, 1, r.data());
    // Writes back the bytes just read from the erased slot, so its link stays -1 and the append of
    // the second pass can take slot 1 again.
    keyed::DataWrite(kit, file, 1, r.data());
    keyed::DataLength(kit, file);
    keyed::DataFlush(kit, file);
    EXPECT_EQ(kit.StatusOk, before);
  }
  keyed::DataClose(kit, file);
}

}  // namespace

// A record number outside 1..DataLength-1 (only a damaged index gives one) is fatal 1006 naming
// the file and the number, and nothing reaches the file: an erase of such a number once wrote
// gigabytes past the end.
TEST_F(DataFileTest, EraseOrWriteOutsideTheRecordsIsFatalBeforeAnyWrite) {
  // Three records give a length of 4, so 1 to 3 are valid; 0 and 4 are the nearest numbers
  // outside.
  struct Case {
    const char* what;
    bool erase;
    int32_t number;
  } cases[] = {
      {"erase the header", true, 0},
      {"erase past the end", true, 4},
      {"erase far past the end", true, 30'000'000},
      {"erase a negative number", true, -2},
      {"write the header", false, 0},
      {"write past the end", false, 4},
      {"write a negative number", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case ends with the kit halted, and the next must not start in that state.
    Restart();
    keyed::DataCreate(kit, file, "D.DAT", 20);
    for (uint8_t fill : {1, 2, 3}) Append(fill);
    // Flushed before the snapshot and the write count, so that pending changes to the header are
    // not mistaken for the work of the refused call.
    keyed::DataFlush(kit, file);
    const std::vector<uint8_t> before = ReadBytes("D.DAT");
    const uint64_t writes = keyed::SeamCallCount(kit.seam, keyed::SeamCall::kWrite);
    if (c.erase) {
      keyed::DataErase(kit, file, c.number);
    } else {
      const std::vector<uint8_t> record = Record(20, 0x77);
      keyed::DataWrite(kit, file, c.number, record.data());
    }
    EXPECT_TRUE(kit.halted);
    EXPECT_EQ(kit.last_error, keyed::kErrorDamagedPage);
    EXPECT_EQ(ErrorFileText(), ExpectedReport(keyed::kErrorDamagedPage, "D.DAT", c.number));
    EXPECT_EQ(keyed::SeamCallCount(kit.seam, keyed::SeamCall::kWrite), writes);
    keyed::DataClose(kit, file);
    // Compared after the close, so a write made while closing would be caught too.
    EXPECT_EQ(ReadBytes("D.DAT"), before);
    file = {};
  }
}

// The write-ahead log: a commit is one sync and leaves the files as a kit without a log leaves
// them; nothing uncommitted reaches a file, however much a command writes; a start applies the
// commands the log holds and no torn or uncommitted tail; recovery is the same however often it
// is interrupted; a failed log sync leaves the files as the last commit left them.
#include "keyed/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "keyed/bulk_build.h"
#include "keyed/keyed.h"
#include "keyed/log_state.h"
#include "keyed/log_spill.h"
#include "keyed/log_pending.h"
#include "keyed/kit_internal.h"
#include "keyed_test_support.h"

namespace {

using keyed::SeamCall;
using keyed::SeamCallCount;
using keyed_test::ReadBytes;
using keyed_test::WriteBytes;

constexpr uint16_t kRecordSize = 300;
const char* const kNames[] = {"L.DAT", "L.I1", "L.I2"};

// The three files' names as the log is told them, in `folder` ("" the current one).
std::vector<std::string> Names(const std::string& folder = "") {
  return {folder + kNames[0], folder + kNames[1], folder + kNames[2]};
}
using Files = std::map<std::string, std::vector<uint8_t>>;

std::vector<uint8_t> Record(int i) {
  std::vector<uint8_t> record(kRecordSize, static_cast<uint8_t>('a' + i % 26));
  record[4] = static_cast<uint8_t>(i);
  record[5] = static_cast<uint8_t>(i >> 8);
  return record;
}
std::string NumberKey(int i) {
  return std::to_string(100000 + i);
}
std::string TextKey(int i) {
  return std::string(25, 'k') + std::to_string(i % 113);
}

class LogTest : public keyed_test::KitTest {
 protected:
  // Opens (creating when missing) the three files in `folder` ("" the current one), with the
  // log first when `logged`. The page cache is held to its first buffers, so that commands
  // of a few thousand entries already evict changed pages in their middle.
  void Open(bool logged, const std::string& folder = "") {
    ASSERT_TRUE(keyed::KitLimitPageCache(kit, keyed::kPageCacheSize));
    if (logged) keyed::LogOpen(kit, folder + "L.LOG", Names(folder));
    keyed::DataOpen(kit, data, folder + kNames[0], kRecordSize);
    if (!kit.StatusOk) keyed::DataCreate(kit, data, folder + kNames[0], kRecordSize);
    keyed::IndexOpen(kit, indexes[0], folder + kNames[1], 9, false);
    if (!kit.StatusOk) keyed::IndexCreate(kit, indexes[0], folder + kNames[1], 9, false);
    keyed::IndexOpen(kit, indexes[1], folder + kNames[2], 30, true);
    if (!kit.StatusOk) keyed::IndexCreate(kit, indexes[1], folder + kNames[2], 30, true);
    keyed::LogCommit(kit);
    ASSERT_FALSE(Reported());
  }
  void Commit() { keyed::FlushTogether(kit, data, {&indexes[0], &indexes[1]}); }
  void Close() {
    Commit();
    keyed::DataClose(kit, data);
    for (keyed::IndexFile& index : indexes) keyed::IndexClose(kit, index);
    keyed::LogClose(kit);
  }
  // A kill: the descriptors go, nothing is written.
  void Kill() {
    for (int handle : {data.handle, indexes[0].pages.handle, indexes[1].pages.handle})
      if (handle >= 0) ::close(handle);
    data = {};
    indexes[0] = {};
    indexes[1] = {};
    Restart();
  }
  void Add(int i) {
    int32_t number = 0;
    keyed::DataAppend(kit, data, number, Record(i).data());
    std::string key = NumberKey(i);
    keyed::IndexInsert(kit, indexes[0], number, key);
    key = TextKey(i);
    keyed::IndexInsert(kit, indexes[1], number, key);
  }
  void Delete(int i) {
    int32_t number = 0;
    std::string key = NumberKey(i);
    keyed::IndexRemove(kit, indexes[0], number, key);
    key = TextKey(i);
    keyed::IndexRemove(kit, indexes[1], number, key);
    keyed::DataErase(kit, data, number);
  }
  // Commands 0..commands-1 of a fixed session: ten adds, every third command also deletes.
  void RunCommands(int from, int to) {
    for (int c = from; c < to; ++c) {
      for (int i = 0; i < 10; ++i) Add(c * 10 + i);
      if (c % 3 == 2) Delete(c * 10 - 7);
      Commit();
    }
  }
  static Files Snapshot(const std::string& folder = "") {
    Files files;
    for (const char* name : kNames) files[name] = ReadBytes(folder + name);
    return files;
  }
  static void Restore(const Files& files) {
    for (const auto& [name, bytes] : files) WriteBytes(name, bytes);
  }
  // The three files a kit without a log leaves after commands 0..commands-1, closed.
  Files Reference(int commands) {
    ::mkdir("ref", 0777);
    keyed::Kit plain;
    std::vector<keyed_test::Report> plain_reports;
    std::swap(kit, plain);
    keyed::KitInit(kit, keyed_test::RecordingReporter(plain_reports));
    keyed::DataCreate(kit, data, "ref/L.DAT", kRecordSize);
    keyed::IndexCreate(kit, indexes[0], "ref/L.I1", 9, false);
    keyed::IndexCreate(kit, indexes[1], "ref/L.I2", 30, true);
    RunCommands(0, commands);
    Close();
    keyed::KitRelease(kit);
    EXPECT_TRUE(plain_reports.empty());
    std::swap(kit, plain);
    data = {};
    indexes[0] = {};
    indexes[1] = {};
    return Snapshot("ref/");
  }

  // Runs `command` after `start` (by default: commands 0..4 on fresh files), then again
  // stopped at a dozen writes, syncs and cuts of its own spread over it, and at its last: after
  // a kill and the next start the files are as before it or as after it, nothing between.
  // More than `fewest_stops` stops are made, and at least `fewest_whole` of them come after
  // the commit (a command with writes after its log's sync). `never_happened` is what the
  // files are when the command never happened (by default: what `start` left).
  template <typename Command>
  void ExpectWholeOrNotAtAll(Command command, int fewest_stops) {
    ExpectWholeOrNotAtAll([this] { StartAfterFiveCommands(); }, command, fewest_stops, nullptr, 1);
  }
  void StartAfterFiveCommands() {
    Open(true);
    RunCommands(0, 5);
  }
  template <typename Start, typename Command>
  void ExpectWholeOrNotAtAll(Start to_start, Command command, int fewest_stops,
                             const Files* never_happened, int fewest_whole) {
    Restart();
    for (const char* name : kNames) std::remove(name);
    std::remove("L.LOG");
    to_start();
    const Files before = never_happened ? *never_happened : Snapshot();
    uint64_t start[static_cast<int>(SeamCall::kCount)];
    for (int k = 0; k < static_cast<int>(SeamCall::kCount); ++k)
      start[k] = SeamCallCount(kit.seam, static_cast<SeamCall>(k));
    command();
    ASSERT_FALSE(Reported());
    const Files after = Snapshot();
    uint64_t made[static_cast<int>(SeamCall::kCount)];
    for (int k = 0; k < static_cast<int>(SeamCall::kCount); ++k)
      made[k] = SeamCallCount(kit.seam, static_cast<SeamCall>(k)) - start[k];
    EXPECT_GT(made[static_cast<int>(SeamCall::kSync)], 2u) << "the command did not go past memory";
    Close();
    int stopped = 0, whole = 0;
    for (SeamCall call : {SeamCall::kWrite, SeamCall::kSync, SeamCall::kTruncate}) {
      const uint64_t count = made[static_cast<int>(call)];
      // A dozen calls spread over the command, and its last one (in the files' writes after
      // the commit, for the writes).
      for (uint64_t nth = 1; nth <= count;
           nth = nth == count ? count + 1 : std::min(count, nth + 1 + count / 12)) {
        SCOPED_TRACE(testing::Message() << "seam call kind " << static_cast<int>(call) << ", the "
                                        << nth << "th of the command");
        Restart();
        for (const char* name : kNames) std::remove(name);
        std::remove("L.LOG");
        to_start();
        kit.seam.fault = {.call = call, .nth = SeamCallCount(kit.seam, call) + nth, .error = EIO};
        command();
        ASSERT_TRUE(Reported());
        Kill();
        Open(true);
        Close();
        const Files left = Snapshot();
        EXPECT_TRUE(left == before || left == after);
        whole += left == after;
        ++stopped;
      }
    }
    EXPECT_GT(stopped, fewest_stops);
    EXPECT_GE(whole, fewest_whole);
  }

  // The first command of a folder without files: the log opened, the three files created and
  // `records` records added, then the commit, the first the files have.
  void StartWithNoFiles() {
    ASSERT_TRUE(keyed::KitLimitPageCache(kit, keyed::kPageCacheSize));
    keyed::LogOpen(kit, "L.LOG", Names());
  }
  void CreateAndFill(int records) {
    keyed::DataCreate(kit, data, kNames[0], kRecordSize);
    keyed::IndexCreate(kit, indexes[0], kNames[1], 9, false);
    keyed::IndexCreate(kit, indexes[1], kNames[2], 30, true);
    for (int i = 0; i < records; ++i) Add(1000 + i);
    Commit();
  }

  keyed::DataFile data;
  keyed::IndexFile indexes[2];
};

// The log's frames as they lie in it, read as far as they are whole: (kind, file number).
std::vector<std::pair<uint32_t, uint32_t>> FramesOf(const std::vector<uint8_t>& log,
                                                   std::map<uint32_t, std::string>* names) {
  auto u32 = [&log](size_t at) {
    return static_cast<uint32_t>(log[at] | log[at + 1] << 8 | log[at + 2] << 16 |
                                 static_cast<uint32_t>(log[at + 3]) << 24);
  };
  std::vector<std::pair<uint32_t, uint32_t>> frames;
  for (size_t at = 32; at + 32 <= log.size();) {
    const uint32_t kind = u32(at), number = u32(at + 4), length = u32(at + 16);
    if (kind == 0 || kind > 5 || at + 32 + length > log.size()) break;
    if (kind == 1) (*names)[number].assign(log.begin() + at + 32, log.begin() + at + 32 + length);
    frames.emplace_back(kind, number);
    at += 32 + length;
  }
  return frames;
}

TEST_F(LogTest, ACommandIsOneSyncOfTheLogAndTheFilesAreCurrentAfterIt) {
  const Files reference = Reference(12);
  Open(true);
  RunCommands(0, 11);
  std::map<int, int> syncs;  // by descriptor
  int writes = 0;
  kit.seam.observer = [&](const keyed::SeamEvent& e) {
    if (e.call == SeamCall::kSync) ++syncs[e.handle];
    if (e.call == SeamCall::kWrite) ++writes;
  };
  RunCommands(11, 12);
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs.begin()->second, 1);
  // The files hold the command already, though none of them was synced.
  EXPECT_EQ(Snapshot(), reference);
  // A command that changes nothing writes and syncs nothing.
  syncs.clear();
  writes = 0;
  Commit();
  int32_t number = 0;
  std::string key = NumberKey(5);
  keyed::IndexFindExact(kit, indexes[0], number, key);
  Commit();
  EXPECT_TRUE(syncs.empty());
  EXPECT_EQ(writes, 0);
  kit.seam.observer = nullptr;
  Close();
  EXPECT_EQ(Snapshot(), reference);
  EXPECT_TRUE(ReadBytes("L.LOG").empty());  // a clean close leaves nothing in the log
}

TEST_F(LogTest, NothingUncommittedReachesTheFilesHoweverMuchACommandWrites) {
  Open(true);
  RunCommands(0, 5);
  const Files before = Snapshot();
  // One command of 20,000 adds (6 MB of records, many pages evicted, some of it in the log
  // as uncommitted frames), read back while it runs, then a kill before its commit.
  for (int i = 1000; i < 21000; ++i) Add(i);
  std::vector<uint8_t> record(kRecordSize);
  keyed::DataRead(kit, data, 60, record.data());
  EXPECT_EQ(record, Record(1010));  // 49 live records in slots 1-49, then 1000, 1001, ...
  const std::vector<keyed_test::Entry> entries = keyed_test::StepAll(kit, indexes[0]);
  EXPECT_EQ(entries.size(), 20049u);
  ASSERT_FALSE(Reported());
  // What lies before the files' committed ends is untouched; past them the records went
  // straight to the files, which the start cuts off again.
  for (const auto& [name, bytes] : Snapshot())
    EXPECT_TRUE(std::equal(before.at(name).begin(), before.at(name).end(), bytes.begin())) << name;
  Kill();
  Open(true);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(keyed::DataLength(kit, data), 50);
  Close();
}

// A command long enough to move its pending bytes out of memory (to the log, and past the
// files' ends straight into them), stopped at any write, sync or cut of its own and of its
// commit: after the next start the files are as before it or as after it, nothing between
// (ExpectWholeOrNotAtAll).
TEST_F(LogTest, ALongCommandStoppedAtAnySeamCallIsThereWholeOrNotAtAll) {
  ExpectWholeOrNotAtAll(
      [this] {
        for (int i = 0; i < 16000; ++i) Add(1000 + i);
        for (int i = 0; i < 30; i += 3) Delete(i);
        Commit();
      },
      20);
}

// A command whose new bytes fit in memory but are many: its commit sends them straight to the
// files past their committed ends (after a lengths frame), so the log holds none of them and
// each reaches its file once; stopped anywhere, it is there whole or not at all.
TEST_F(LogTest, ABigCommitSendsItsNewBytesStraightToTheFilesOnce) {
  Open(true);
  RunCommands(0, 5);
  std::map<int, uint64_t> written;  // bytes by descriptor
  kit.seam.observer = [&](const keyed::SeamEvent& e) {
    if (e.call == SeamCall::kWrite) written[e.handle] += e.done;
  };
  const uint64_t data_before = ReadBytes("L.DAT").size();
  for (int i = 0; i < 2000; ++i) Add(1000 + i);  // 600 kB of records, no spill
  Commit();
  kit.seam.observer = nullptr;
  ASSERT_FALSE(Reported());
  const uint64_t data_growth = ReadBytes("L.DAT").size() - data_before;
  EXPECT_EQ(data_growth, 2000u * kRecordSize);
  // The new records once, and the header and a reused slot inside the old end.
  EXPECT_LE(written[data.handle], data_growth + 2 * kRecordSize);
  uint64_t to_files = 0;
  for (const auto& [handle, bytes] : written)
    if (handle == data.handle || handle == indexes[0].pages.handle ||
        handle == indexes[1].pages.handle)
      to_files += bytes;
  uint64_t to_log = 0;
  for (const auto& [handle, bytes] : written) to_log += bytes;
  to_log -= to_files;
  EXPECT_LT(to_log, 64u << 10) << "the log took the new bytes";
  Close();

  ExpectWholeOrNotAtAll(
      [this] {
        for (int i = 0; i < 2000; ++i) Add(1000 + i);
        for (int i = 0; i < 30; i += 3) Delete(i);
        Commit();
      },
      15);
}

// The flush of a long command starts the disk on the records it sent straight to the record
// file before it stages and writes the indexes' pages; those records count only with its
// commit. Stopped at any write, sync or cut of the flush (the pages, the files' syncs, the
// log's commit, the writes after it), a kill leaves the command whole or not at all.
TEST_F(LogTest, AFlushStoppedAfterItsRecordsWentTowardsTheDiskIsWholeOrNotAtAll) {
  StartAfterFiveCommands();
  Close();
  const Files never_happened = Snapshot();
  ExpectWholeOrNotAtAll(
      [this] {
        StartAfterFiveCommands();
        for (int i = 0; i < 16000; ++i) Add(1000 + i);
        // Whole pages of records past the committed end, in the file before the flush.
        const keyed::LoggedFile& file = *keyed::FileOf(kit, data.handle);
        ASSERT_TRUE(file.straight);
        ASSERT_GT(file.disk_length, file.committed_length + 16 * 4096);
      },
      [this] { Commit(); }, 10, &never_happened, 1);
}

// A long command that spilled only records, then grew the indexes: its flush sends their new
// pages straight to them as well, covered by the lengths frame the first spill synced, so the
// flush syncs the log once (its commit) and each file once. Stopped anywhere, the command is
// there whole or not at all: the indexes it had not changed at the spill are cut back to
// their committed ends.
TEST_F(LogTest, ALongCommandsFlushSyncsTheLogOnceAndEachFileOnce) {
  auto records_then_entries = [this] {
    for (int i = 0; i < 16000; ++i) {
      int32_t number = 0;
      keyed::DataAppend(kit, data, number, Record(i).data());
    }
    for (int i = 0; i < 400; ++i) Add(1000 + i);
  };
  Open(true);
  RunCommands(0, 5);
  records_then_entries();
  ASSERT_FALSE(Reported());
  std::map<int, int> syncs;  // by descriptor
  kit.seam.observer = [&](const keyed::SeamEvent& e) {
    if (e.call == SeamCall::kSync) ++syncs[e.handle];
  };
  Commit();
  kit.seam.observer = nullptr;
  ASSERT_FALSE(Reported());
  const std::map<int, int> once = {{kit.log->handle, 1},
                                   {data.handle, 1},
                                   {indexes[0].pages.handle, 1},
                                   {indexes[1].pages.handle, 1}};
  EXPECT_EQ(syncs, once);
  Close();
  Open(true);
  EXPECT_EQ(keyed::DataLength(kit, data), 16450);
  Close();

  ExpectWholeOrNotAtAll(
      [&] {
        records_then_entries();
        Commit();
      },
      15);
}

// The offsets of every other byte of a record from `from` to its end.
std::vector<size_t> EveryOther(size_t from) {
  std::vector<size_t> offsets;
  for (size_t at = from; at < kRecordSize; at += 2) offsets.push_back(at);
  return offsets;
}

// A commit frames only the bytes its command changed, and what it leaves out is what the file
// already holds, so a start that replays the round over the files as an earlier commit left
// them ends with the last commit's bytes. A record with one byte changed costs the log a few
// bytes, not the record, and so do bytes changed at both its ends; bytes a spilled frame of
// the command holds, or that lie past a cut of its own, are framed again even where they equal
// the file's.
TEST_F(LogTest, ACommitFramesWhatItChangedAndAReplayStillEndsAtIt) {
  struct Case {
    const char* what;
    bool spill;  // the record changed, spilled to the log, then written back as it was
    bool cut;    // the record file cut below the last record, which is written back as it was
    std::vector<size_t> changes;  // the bytes of the record changed
  } cases[] = {
      {"one byte of a record changed", false, false, {kRecordSize / 2}},
      {"bytes at both ends of a record changed", false, false, {3, 40, 41, kRecordSize - 1}},
      // Runs split by stretches of equal bytes on either side of a frame header's length.
      {"changes 24, 32, 33 and 40 equal bytes apart", false, false, {100, 125, 158, 192, 233}},
      {"every other byte changed up to the record's end", false, false, EveryOther(200)},
      {"a spilled record written back as it was", true, false, {kRecordSize / 2}},
      {"a cut, the record past it written back as it was", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(true);
    RunCommands(0, 4);
    ASSERT_FALSE(Reported());
    const Files before = Snapshot();
    const int32_t number = 7;
    std::vector<uint8_t> record(kRecordSize);
    keyed::DataRead(kit, data, number, record.data());
    std::vector<uint8_t> changed = record;
    for (size_t at : c.changes) changed[at] ^= 0x5A;
    if (c.cut) {
      const std::vector<uint8_t> file = ReadBytes(kNames[0]);
      const uint64_t last = file.size() - kRecordSize;
      keyed::PendingCut(*kit.log, *keyed::FileOf(kit, data.handle), last);
      size_t done = 0;
      ASSERT_EQ(keyed::FileWriteAt(kit, data.handle, last, file.data() + last, kRecordSize, &done),
                0);
    } else {
      keyed::DataWrite(kit, data, number, changed.data());
      if (c.spill) {
        ASSERT_TRUE(keyed::Spill(kit));
        keyed::DataWrite(kit, data, number, record.data());
      }
    }
    const uint64_t round = kit.log->size;  // after the spill's frames
    Commit();
    ASSERT_FALSE(Reported());
    const Files after = Snapshot();
    std::vector<uint8_t> got(kRecordSize);
    keyed::DataRead(kit, data, number, got.data());  // from the file: nothing is pending
    EXPECT_EQ(got, c.spill || c.cut ? record : changed);
    if (c.spill || c.cut) {
      EXPECT_EQ(after, before) << "the command left every byte as it was";
    } else {
      // The changed bytes' frames and the commit frame: not the record's 300 bytes.
      EXPECT_LT(kit.log->size - round, uint64_t{kRecordSize});
    }
    const std::vector<uint8_t> log = ReadBytes("L.LOG");
    Kill();
    // The round replayed over the files as they were before the command.
    Restore(before);
    WriteBytes("L.LOG", log);
    EXPECT_GT(keyed::LogOpen(kit, "L.LOG", Names()), 0);
    ASSERT_FALSE(Reported());
    keyed::LogClose(kit);
    EXPECT_EQ(Snapshot(), after);
    Restart();
    for (const char* name : kNames) std::remove(name);
    std::remove("L.LOG");
  }
}

// The first command of files it creates, big enough that they need not be framed: each file
// it creates gets its bytes once (they reach it as they are written) and is synced before the
// commit, which holds no image frame of it; a command of 2,000 adds frames none of the record
// file's 600 kB, one of 16,000 spills and frames nothing of the three. Stopped at any write,
// sync or cut of its own (its creates' included), it is there whole or not at all: the next
// start leaves no file behind, and the program's own start makes them empty.
TEST_F(LogTest, ACreatedFilesCommitWritesNoFrameOfItAndIsWholeOrNotAtAll) {
  struct Case {
    int records;
    std::vector<std::string> unframed;  // files of which the log holds no image
  };
  for (const Case& c : {Case{2000, {"L.DAT"}}, Case{16000, {"L.DAT", "L.I1", "L.I2"}}}) {
    SCOPED_TRACE(testing::Message() << c.records << " records");
    Restart();
    for (const char* name : kNames) std::remove(name);
    std::remove("L.LOG");
    std::map<int, std::string> names;
    std::map<std::string, uint64_t> written;  // bytes by file name
    kit.seam.observer = [&](const keyed::SeamEvent& e) {
      if ((e.call == SeamCall::kOpen || e.call == SeamCall::kCreate) && e.handle >= 0)
        names[e.handle] = std::string(e.name);
      if (e.call == SeamCall::kWrite) written[names[e.handle]] += e.done;
    };
    StartWithNoFiles();
    CreateAndFill(c.records);
    kit.seam.observer = nullptr;
    ASSERT_FALSE(Reported());
    const uint64_t data_size = ReadBytes("L.DAT").size();
    EXPECT_EQ(data_size, (c.records + 1) * uint64_t{kRecordSize});
    EXPECT_LE(written["L.DAT"], data_size + 2 * kRecordSize) << "the records went twice";
    std::map<uint32_t, std::string> numbered;
    const auto frames = FramesOf(ReadBytes("L.LOG"), &numbered);
    ASSERT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [](const auto& f) { return f.first == 4; }))
        << "no commit frame found";
    for (const auto& [kind, number] : frames) {
      if (kind != 2) continue;
      EXPECT_TRUE(std::find(c.unframed.begin(), c.unframed.end(), numbered[number]) ==
                    c.unframed.end())
          << "an image of " << numbered[number];
    }
    Close();
    Open(true);
    EXPECT_EQ(keyed::DataLength(kit, data), c.records + 1);
    EXPECT_EQ(keyed_test::StepAll(kit, indexes[1]).size(), static_cast<size_t>(c.records));
    Close();
  }

  // What the program's start leaves when the command never happened: its files made empty.
  Restart();
  for (const char* name : kNames) std::remove(name);
  std::remove("L.LOG");
  Open(true);
  Close();
  const Files empty = Snapshot();
  // With 16,000 nothing is left to write once the log holds the commit: every stop falls
  // before it.
  for (const auto& [records, fewest_whole] : {std::pair{2000, 1}, std::pair{16000, 0}}) {
    SCOPED_TRACE(testing::Message() << records << " records, stopped");
    ExpectWholeOrNotAtAll([this] { StartWithNoFiles(); },
                          [this, records = records] { CreateAndFill(records); }, 15, &empty,
                          fewest_whole);
  }
}

// The log file grows ahead of its commits: zeros written past its end and synced on their own,
// so that every commit overwrites blocks the file has (its sync need not record a new length),
// in whole blocks written around the system's cache.
TEST_F(LogTest, ACommitWritesInsideTheLogFileWhichGrowsOnlyBySyncedZeros) {
  const Files reference = Reference(40);
  // Where the log cannot be opened for writes around the cache, its commits go through it.
  for (const bool around_cache : {true, false}) {
    SCOPED_TRACE(around_cache ? "around the cache" : "through the cache");
    Restart();
    for (const char* name : kNames) std::remove(name);
    std::remove("L.LOG");
    // The log's opens: the failed one of a missing log, the folder's sync, the commits' handle.
    if (!around_cache) kit.seam.fault = {.call = SeamCall::kOpen, .nth = 3, .error = EINVAL};
    std::vector<int> log_handles;  // the log's, in the order opened: a second takes the commits
    uint64_t length = 0;
    bool growing = false;  // zeros went past the end and wait for their sync
    int growths = 0, syncs = 0, outside = 0, before_sync = 0, not_whole_blocks = 0;
    kit.seam.observer = [&](const keyed::SeamEvent& e) {
      if ((e.call == SeamCall::kOpen || e.call == SeamCall::kCreate) && e.name == "L.LOG" &&
          e.handle >= 0)
        log_handles.push_back(e.handle);
      if (std::find(log_handles.begin(), log_handles.end(), e.handle) == log_handles.end()) return;
      if (e.call == SeamCall::kWrite) {
        const auto* bytes = static_cast<const uint8_t*>(e.bytes);
        const bool zeros = std::all_of(bytes, bytes + e.done, [](uint8_t b) { return b == 0; });
        if (e.offset + e.done > length) {
          if (!zeros) ++outside;
          growths += zeros && !growing;
          growing = zeros;
          length = e.offset + e.done;
        } else if (!zeros && growing) {
          ++before_sync;
        }
        if (log_handles.size() == 2 && e.handle == log_handles.back() &&
            (e.offset % 4096 != 0 || e.size % 4096 != 0))
          ++not_whole_blocks;
      }
      if (e.call == SeamCall::kSync) {
        growing = false;
        ++syncs;
      }
      if (e.call == SeamCall::kTruncate) length = e.size;
    };
    keyed::LogOpen(kit, "L.LOG", Names());
    keyed::LogSetBounds(kit, size_t{4} << 20, uint64_t{8} << 20, 16384);
    Open(false);
    ASSERT_EQ(log_handles.size(), around_cache ? 2u : 1u);
    ASSERT_EQ(kit.seam.fault_hit, !around_cache);
    const int before_commands = syncs - growths;
    RunCommands(0, 40);
    EXPECT_EQ(outside, 0) << "a commit grew the log file";
    EXPECT_EQ(before_sync, 0) << "a commit written over zeros not yet synced";
    EXPECT_EQ(not_whole_blocks, 0);
    EXPECT_GT(growths, 3);
    EXPECT_EQ(syncs - growths - before_commands, 40) << "one sync a command, and one a growth";
    kit.seam.observer = nullptr;
    Close();
    EXPECT_TRUE(ReadBytes("L.LOG").empty());
    EXPECT_EQ(Snapshot(), reference);
  }
}

// A file system that opens the log for writes around its cache but refuses such a write: the
// commit, and every one after it, goes through the cache instead.
TEST_F(LogTest, ACommitRefusedAroundTheCacheGoesThroughIt) {
  const Files reference = Reference(6);
  std::vector<int> log_handles;  // the log's, in the order opened: the second takes the commits
  int direct_writes = 0;
  kit.seam.observer = [&](const keyed::SeamEvent& e) {
    if ((e.call == SeamCall::kOpen || e.call == SeamCall::kCreate) && e.name == "L.LOG" &&
        e.handle >= 0)
      log_handles.push_back(e.handle);
    if (e.call == SeamCall::kWrite && log_handles.size() == 2 && e.handle == log_handles[1])
      ++direct_writes;
  };
  Open(true);
  RunCommands(0, 3);
  ASSERT_EQ(log_handles.size(), 2u);
  EXPECT_GT(direct_writes, 0);
  direct_writes = 0;
  // The command's first write is its commit's: its images are held in memory till then.
  kit.seam.fault = {.call = SeamCall::kWrite,
                    .nth = SeamCallCount(kit.seam, SeamCall::kWrite) + 1,
                    .error = EINVAL};
  RunCommands(3, 6);
  EXPECT_TRUE(kit.seam.fault_hit);
  ASSERT_FALSE(Reported());
  EXPECT_EQ(direct_writes, 1) << "only the refused one";
  kit.seam.observer = nullptr;
  Kill();
  EXPECT_EQ(keyed::LogCommittedCommands(kit.seam, "L.LOG", Names()), 7);  // the creation is one
  Open(true);
  Close();
  EXPECT_EQ(Snapshot(), reference);
}

// Stopped at any write of the log's growth (nothing of it written, or half) or at its sync, a
// session leaves a log whose zeros end it as a torn tail does: it holds exactly the commands
// that finished, and the next start makes the files those commands leave.
TEST_F(LogTest, AStopInTheLogsGrowthLeavesTheFinishedCommandsAndAnEmptyTail) {
  constexpr int kCommands = 12;
  std::vector<Files> reference;
  for (int k = 0; k <= kCommands; ++k) reference.push_back(Reference(k));
  auto start = [this] {
    keyed::LogOpen(kit, "L.LOG", Names());
    keyed::LogSetBounds(kit, size_t{4} << 20, uint64_t{8} << 20, 8192);
    Open(false);
  };
  // A run without a fault: which writes and syncs of the commands are the growth's.
  std::vector<keyed::SeamFault> faults;
  Restart();
  int log_handle = -1;
  bool session = false, growing = false;
  uint64_t length = 0;
  kit.seam.observer = [&](const keyed::SeamEvent& e) {
    if ((e.call == SeamCall::kOpen || e.call == SeamCall::kCreate) && e.name == "L.LOG" &&
        log_handle < 0)
      log_handle = e.handle;
    if (e.handle != log_handle) return;
    if (e.call == SeamCall::kWrite && e.offset + e.done > length) {
      length = e.offset + e.done;
      growing = true;
      const uint64_t nth = SeamCallCount(kit.seam, SeamCall::kWrite);
      if (!session) return;
      faults.push_back({.call = SeamCall::kWrite, .nth = nth, .error = EIO});
      faults.push_back({.call = SeamCall::kWrite, .nth = nth, .short_transfer = true});
    } else if (e.call == SeamCall::kSync && growing) {
      growing = false;
      if (session)
        faults.push_back(
            {.call = SeamCall::kSync, .nth = SeamCallCount(kit.seam, SeamCall::kSync)});
    }
  };
  start();
  session = true;
  RunCommands(0, kCommands);
  kit.seam.observer = nullptr;
  Close();
  ASSERT_EQ(Snapshot(), reference[kCommands]);
  ASSERT_GT(faults.size(), 6u) << "the commands grew the log too seldom";
  for (const keyed::SeamFault& fault : faults) {
    SCOPED_TRACE(testing::Message() << (fault.call == SeamCall::kSync ? "sync " : "write ")
                                    << fault.nth << (fault.short_transfer ? ", half" : ""));
    Restart();
    for (const char* name : kNames) std::remove(name);
    std::remove("L.LOG");
    kit.seam.fault = fault;
    start();
    int finished = 0;
    for (int c = 0; c < kCommands && !Reported(); ++c) {
      RunCommands(c, c + 1);
      if (!Reported()) finished = c + 1;
    }
    ASSERT_TRUE(Reported());
    Kill();
    // The creation of the files is a command of the log too.
    EXPECT_EQ(keyed::LogCommittedCommands(kit.seam, "L.LOG", Names()), finished + 1);
    EXPECT_EQ(keyed::LogOpen(kit, "L.LOG", Names()), finished + 1);
    Open(false);
    Close();
    EXPECT_EQ(Snapshot(), reference[static_cast<size_t>(finished)]);
    EXPECT_TRUE(ReadBytes("L.LOG").empty());
  }
}

TEST_F(LogTest, ARebuiltIndexReplacesTheOldOneOnlyWhole) {
  Open(true);
  RunCommands(0, 30);
  const Files before = Snapshot();
  std::vector<keyed::IndexEntry> entries;
  for (int i = 0; i < 30000; ++i) {
    keyed::IndexEntry entry;
    entry.record = i + 1;
    entry.SetKey(TextKey(i) + std::to_string(i));
    entries.push_back(entry);
  }
  keyed::IndexCreate(kit, indexes[1], kNames[2], 30, true);
  keyed::IndexBuild(kit, indexes[1], entries);
  ASSERT_FALSE(Reported());
  EXPECT_EQ(Snapshot(), before);  // cut and pages pending, the old index whole on disk
  Kill();
  Open(true);
  EXPECT_EQ(Snapshot(), before);
  Close();
}

// The log as a crash between a commit and its writes leaves it: the files of `files`, the log
// holding `log`.
class RecoveryTest : public LogTest {
 protected:
  // Runs commands 0..commands-1 with the files' state after `applied` of them kept, and the
  // log as it was after the last commit.
  void Crash(int applied, int commands, Files* files, std::vector<uint8_t>* log) {
    Open(true);
    RunCommands(0, applied);
    *files = Snapshot();
    RunCommands(applied, commands);
    *log = ReadBytes("L.LOG");
    Kill();
  }
  // Where the frames of the log `log` end: the log is grown ahead of its commits, and the
  // zeros after the frames end it as a torn tail does.
  static size_t FramesEnd(const std::vector<uint8_t>& log) {
    size_t at = 32;  // the header
    for (uint32_t kind = 0, length = 0; at + 32 <= log.size(); at += 32 + length) {
      std::memcpy(&kind, &log[at], 4);
      std::memcpy(&length, &log[at + 16], 4);
      if (kind < 1 || kind > 5) break;
    }
    return at;
  }
};

TEST_F(RecoveryTest, TheStartAppliesEveryCommittedCommandAndDropsATornTail) {
  const Files eight = Reference(8);
  const Files nine = Reference(9);
  Files files;
  std::vector<uint8_t> log;
  Crash(6, 9, &files, &log);
  const size_t end = FramesEnd(log);
  ASSERT_GT(end, 1000u);
  ASSERT_GT(log.size(), end) << "zeros after the frames";
  struct Case {
    const char* what;
    size_t keep;            // bytes of the log kept
    bool garbage;           // random bytes after them
    int expected_commands;  // the files' creation counts as one
  } cases[] = {
      {"whole, with the zeros after it", log.size(), false, 10},
      {"whole, zeros and garbage after it", log.size(), true, 10},
      {"whole, garbage right after it", end, true, 10},
      {"torn in the last commit", end - 7, false, 9},
      {"torn, garbage after it", end - 200, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore(files);
    std::vector<uint8_t> kept(log.begin(), log.begin() + static_cast<ptrdiff_t>(c.keep));
    if (c.garbage)
      for (int i = 0; i < 3000; ++i) kept.push_back(static_cast<uint8_t>(i * 37 + 11));
    WriteBytes("L.LOG", kept);
    EXPECT_EQ(keyed::LogCommittedCommands(kit.seam, "L.LOG", Names()), c.expected_commands);
    EXPECT_EQ(keyed::LogOpen(kit, "L.LOG", Names()), c.expected_commands);
    ASSERT_FALSE(Reported());
    EXPECT_TRUE(ReadBytes("L.LOG").empty());
    keyed::LogClose(kit);
    EXPECT_EQ(Snapshot(), c.expected_commands == 10 ? nine : eight);
    Restart();
  }
}

TEST_F(RecoveryTest, ARecoveryInterruptedAtAnySeamCallEndsTheSameWhenRunAgain) {
  const Files reference = Reference(9);
  Files files;
  std::vector<uint8_t> log;
  Crash(5, 9, &files, &log);
  Restore(files);
  WriteBytes("L.LOG", log);
  keyed::LogOpen(kit, "L.LOG", Names());
  keyed::LogClose(kit);
  const uint64_t calls = keyed::SeamTotalCalls(kit.seam);
  ASSERT_EQ(Snapshot(), reference);
  int runs = 0;
  for (int kind = 0; kind < static_cast<int>(SeamCall::kCount); ++kind) {
    Restart();
    Restore(files);
    WriteBytes("L.LOG", log);
    keyed::LogOpen(kit, "L.LOG", Names());
    keyed::LogClose(kit);
    const uint64_t of_kind = SeamCallCount(kit.seam, static_cast<SeamCall>(kind));
    for (uint64_t nth = 1; nth <= of_kind; ++nth) {
      SCOPED_TRACE(testing::Message() << "call kind " << kind << ", the " << nth << "th");
      Restart();
      Restore(files);
      WriteBytes("L.LOG", log);
      kit.seam.fault = {.call = static_cast<SeamCall>(kind), .nth = nth, .error = EIO};
      keyed::LogOpen(kit, "L.LOG", Names());
      keyed::LogClose(kit);
      Restart();  // the next start, without a fault
      keyed::LogOpen(kit, "L.LOG", Names());
      keyed::LogClose(kit);
      ASSERT_FALSE(Reported());
      EXPECT_EQ(Snapshot(), reference);
      ++runs;
    }
  }
  EXPECT_GT(runs, static_cast<int>(calls / 2));
}

TEST_F(LogTest, AFailedLogWriteOrSyncIsFatalAndLeavesTheFilesAsTheLastCommit) {
  const Files reference = Reference(4);
  for (SeamCall call : {SeamCall::kWrite, SeamCall::kSync}) {
    SCOPED_TRACE(call == SeamCall::kWrite ? "write" : "sync");
    Open(true);
    RunCommands(0, 4);
    const Files before = Snapshot();
    for (int i = 0; i < 10; ++i) Add(500 + i);
    kit.seam.fault = {.call = call, .nth = SeamCallCount(kit.seam, call) + 1, .error = EIO};
    Commit();
    EXPECT_TRUE(Reported());
    // A write that fails is 101 whatever the system's reason; a failed sync keeps its number.
    EXPECT_EQ(kit.last_error, call == SeamCall::kWrite ? 101 : EIO);
    EXPECT_NE(ErrorFileText().find("File: L.LOG"), std::string::npos);
    EXPECT_EQ(Snapshot(), before);
    Kill();
    Open(true);
    Close();
    EXPECT_EQ(Snapshot(), reference);  // the failed command is not applied at the next start
    Restart();
    for (const char* name : kNames) std::remove(name);
  }
}

}  // namespace

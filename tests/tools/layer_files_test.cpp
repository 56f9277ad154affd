// Files written by the keyed-file layer, checked by keycheck: after every flush they must be
// sound and the records and index entries must pair up.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "keyed/keyed.h"
#include "keyed/log.h"
#include "tests/tools/file_images.h"
#include "tools/keycheck/check.h"

namespace keycheck_test {
namespace {

// keycheck reads the files without the layer and keeps its own copy of the format's numbers;
// the two must agree.
static_assert(keycheck::kMinRecordSize == keyed::kMinRecordSize &&
              keycheck::kMaxRecordSize == keyed::kMaxRecordSize &&
              keycheck::kMaxKeyLength == keyed::kMaxKeyLength &&
              keycheck::kPageItems == keyed::kPageItems &&
              keycheck::kMinPageItems == keyed::kMinPageItems);
static_assert(keycheck::PageSize(1) == keyed::PageSize(1) &&
              keycheck::PageSize(keyed::kMaxKeyLength) == keyed::PageSize(keyed::kMaxKeyLength));

using Lines = std::vector<std::string>;

// A program's files as the test sees them: record size, and for each index its file name, key
// length and where its key lies in a record (written out here, apart from keycheck's table).
struct Layout {
  keycheck::Program program;
  const char* data_name;
  int record_size;
  struct Key {
    const char* name;
    int key_length;
    std::vector<std::pair<int, int>> parts;  // (offset, length)
  } keys[2];
};

const Layout kLayouts[] = {
    {keycheck::Program::kTelvarin,
     "TELVARIN.DAT",
     900,
     {{"TELVARIN.I3", 9, {{28, 9}}}, {"TELVARIN.I7", 40, {{61, 40}}}}},
    {keycheck::Program::kKestova,
     "KESTOVA.DAT",
     183,
     {{"KESTOVA.I3", 10, {{28, 9}, {38, 1}}}, {"KESTOVA.I4", 1, {{38, 1}}}}},
};

std::string KeyOf(const Layout::Key& key, const std::vector<uint8_t>& record) {
  std::string text;
  for (auto [offset, length] : key.parts) {
    text.append(reinterpret_cast<const char*>(record.data() + offset), length);
  }
  return text;
}

// Records of random bytes from a small alphabet (high bytes among them), so that keys repeat,
// short keys run into many duplicates and the unsigned order of bytes matters.
std::vector<uint8_t> RandomRecord(std::mt19937& random, int size) {
  static const uint8_t kAlphabet[] = {' ', '0', '1', 'A', 'B', 'a', 0x80, 0xFF};
  std::vector<uint8_t> record(static_cast<size_t>(size));
  for (uint8_t& byte : record) byte = kAlphabet[random() % sizeof kAlphabet];
  return record;
}

class LayerFiles : public testing::TestWithParam<Layout> {
 protected:
  // A kit on a memory console with the program's three files created in `folder`, after its
  // log when `log_path` is given.
  void Create(const TempFolder& folder, const std::string& log_path = "") {
    const Layout& layout = GetParam();
    keyed::KitInit(kit);  // no console: a fatal error only halts the kit
    if (!log_path.empty()) keyed::LogOpen(kit, log_path);
    keyed::DataCreate(kit, data, folder / layout.data_name, layout.record_size);
    for (int i = 0; i < 2; ++i) {
      keyed::IndexCreate(kit, indexes[i], folder / layout.keys[i].name, layout.keys[i].key_length,
                         true);
    }
  }
  // Create after the program's log, the files' headers committed.
  void CreateLogged(const TempFolder& folder, const std::string& log_path) {
    Create(folder, log_path);
    keyed::LogCommit(kit);
  }
  std::string ProgramName() const {
    return GetParam().program == keycheck::Program::kTelvarin ? "TELVARIN" : "KESTOVA";
  }
  // Appends `record` and enters it in both indexes; its number.
  int32_t Add(const std::vector<uint8_t>& record) {
    int32_t number = 0;
    keyed::DataAppend(kit, data, number, record.data());
    for (int i = 0; i < 2; ++i) {
      std::string key = KeyOf(GetParam().keys[i], record);
      keyed::IndexInsert(kit, indexes[i], number, key);
    }
    return number;
  }

  keyed::Kit kit;
  keyed::DataFile data;
  keyed::IndexFile indexes[2];
};

TEST_P(LayerFiles, AreSoundAfterEveryFlush) {
  const Layout& layout = GetParam();
  TempFolder folder;
  Create(folder);
  auto flush_and_check = [&](int step) {
    keyed::DataFlush(kit, data);
    for (keyed::IndexFile& index : indexes) keyed::IndexFlush(kit, index);
    Lines problems = keycheck::CheckProgramFiles(folder.path, layout.program);
    EXPECT_EQ(problems, Lines{}) << "after step " << step;
    return problems.empty();
  };

  std::mt19937 random(1234);
  std::vector<int32_t> live;
  std::vector<uint8_t> record(static_cast<size_t>(layout.record_size));
  const int kSteps = 8000;  // some 3000 records at the peak, some 2000 at the end
  for (int step = 1; step <= kSteps && !kit.halted; ++step) {
    // Mostly appends at first, then mostly erases, so that pages split, refill and merge.
    bool erase = !live.empty() && random() % 100 < (step <= 5000 ? 20u : 65u);
    if (!erase) {
      record = RandomRecord(random, layout.record_size);
      live.push_back(Add(record));
    } else {
      size_t pick = random() % live.size();
      int32_t number = live[pick];
      keyed::DataRead(kit, data, number, record.data());
      for (int i = 0; i < 2; ++i) {
        std::string key = KeyOf(layout.keys[i], record);
        int32_t removed = number;
        keyed::IndexRemove(kit, indexes[i], removed, key);
        ASSERT_TRUE(kit.StatusOk) << "step " << step << ": entry of record " << number;
      }
      keyed::DataErase(kit, data, number);
      live[pick] = live.back();
      live.pop_back();
    }
    if (step % 500 == 0 && !flush_and_check(step)) return;
  }
  ASSERT_FALSE(kit.halted) << "fatal error " << kit.last_error;

  keyed::DataClose(kit, data);
  for (keyed::IndexFile& index : indexes) keyed::IndexClose(kit, index);
  keyed::KitRelease(kit);
  EXPECT_EQ(keycheck::CheckProgramFiles(folder.path, layout.program), Lines{});
  keycheck::IndexSummary summary;
  keycheck::CheckIndexFile(folder / layout.keys[0].name, layout.keys[0].key_length, &summary);
  EXPECT_EQ(summary.entries.size(), live.size());
  EXPECT_GE(summary.depth, 2);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void PutBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A crash between commits and their writes to the files: keycheck names the log that still
// holds commands and checks the files as the next start leaves them.
TEST_P(LayerFiles, WithCommandsInTheLogAreCheckedAsTheNextStartLeavesThem) {
  const Layout& layout = GetParam();
  TempFolder folder;
  const std::string program = ProgramName();
  const std::string log_path = folder / keyed::LogFileName(program);
  CreateLogged(folder, log_path);
  const std::vector<std::string> names = {layout.data_name, layout.keys[0].name,
                                          layout.keys[1].name};
  std::mt19937 random(5);
  std::map<std::string, std::string> first;  // the files after the first command
  for (int command = 0; command < 3; ++command) {
    for (int r = 0; r < 40; ++r) Add(RandomRecord(random, layout.record_size));
    keyed::FlushTogether(kit, data, {&indexes[0], &indexes[1]});
    if (command == 0)
      for (const std::string& name : names) first[name] = Bytes(folder / name);
  }
  ASSERT_FALSE(kit.halted);
  const std::string log = Bytes(log_path);
  keyed::DataClose(kit, data);
  for (keyed::IndexFile& index : indexes) keyed::IndexClose(kit, index);
  keyed::LogClose(kit);
  keyed::KitRelease(kit);
  EXPECT_EQ(Bytes(log_path), "");
  EXPECT_EQ(keycheck::CheckProgramFiles(folder.path, layout.program), Lines{});
  std::map<std::string, std::string> last;
  for (const std::string& name : names) last[name] = Bytes(folder / name);

  // Killed while the last commit was being written to the files: the record file written, the
  // indexes not. As they are the files disagree; as the start leaves them they are sound.
  PutBytes(folder / layout.data_name, last.at(layout.data_name));
  for (int i = 0; i < 2; ++i) PutBytes(folder / layout.keys[i].name, first.at(layout.keys[i].name));
  std::remove(log_path.c_str());
  EXPECT_GT(keycheck::CountDamage(keycheck::CheckProgramFiles(folder.path, layout.program)), 0);
  PutBytes(log_path, log);
  EXPECT_EQ(keycheck::CheckProgramFiles(folder.path, layout.program),
            Lines{program + ".LOG: warning: 4 committed commands not yet in the files; "
                            "the program applies them at its next start"});

  // The files as they were after the first command, the log as after the third: the files
  // are behind, but what the start makes of them is sound. The creation is a command too.
  for (const std::string& name : names) PutBytes(folder / name, first.at(name));
  PutBytes(log_path, log);
  Lines problems = keycheck::CheckProgramFiles(folder.path, layout.program);
  EXPECT_EQ(problems, Lines{program + ".LOG: warning: 4 committed commands not yet in the files; "
                                      "the program applies them at its next start"});
  // Torn in its last commit: three commands count. The log is grown ahead of its commits, so
  // zeros follow its frames; the last byte that is not one lies in the last commit.
  const size_t frames_end = log.find_last_not_of('\0') + 1;
  ASSERT_LT(frames_end, log.size());
  PutBytes(log_path, log.substr(0, frames_end - 5));
  problems = keycheck::CheckProgramFiles(folder.path, layout.program);
  EXPECT_EQ(problems, Lines{program + ".LOG: warning: 3 committed commands not yet in the files; "
                                      "the program applies them at its next start"});
  // Log and files of the same commands: nothing to say.
  PutBytes(log_path, log.substr(0, frames_end - 5));
  for (const std::string& name : names) PutBytes(folder / name, first.at(name));
  keyed::Kit again;
  keyed::KitInit(again);
  EXPECT_EQ(keyed::LogCommittedCommands(again.seam, log_path), 3);
  PutBytes(log_path, log);
  for (const std::string& name : names) PutBytes(folder / name, first.at(name));
  keyed::LogOpen(again, log_path);  // the start applies the four commands
  keyed::LogClose(again);
  keyed::KitRelease(again);
  EXPECT_EQ(keycheck::CheckProgramFiles(folder.path, layout.program), Lines{});
  PutBytes(log_path, log);  // a log whose commands the files already hold
  EXPECT_EQ(keycheck::CheckProgramFiles(folder.path, layout.program), Lines{});
}

// Killed inside a command long enough to write records straight past the files' ends: keycheck
// checks the files with those bytes cut off, as the next start cuts them.
TEST_P(LayerFiles, PastTheEndsOfAnUnfinishedLongCommandAreCheckedCutOff) {
  const Layout& layout = GetParam();
  TempFolder folder;
  const std::string program = ProgramName();
  const std::string log_path = folder / keyed::LogFileName(program);
  CreateLogged(folder, log_path);
  std::mt19937 random(9);
  for (int r = 0; r < 30; ++r) Add(RandomRecord(random, layout.record_size));
  keyed::FlushTogether(kit, data, {&indexes[0], &indexes[1]});
  const std::string before = Bytes(folder / layout.data_name);
  for (int r = 0; r < (6 << 20) / layout.record_size; ++r)
    Add(RandomRecord(random, layout.record_size));
  ASSERT_FALSE(kit.halted);
  ASSERT_GT(Bytes(folder / layout.data_name).size(), before.size());  // records went straight
  keyed::LogAbandon(kit);  // the kill: nothing more is written
  EXPECT_EQ(keycheck::CheckProgramFiles(folder.path, layout.program),
            Lines{program + ".LOG: warning: an unfinished command left bytes past the files' "
                            "ends; the program cuts them off at its next start"});
  keyed::KitRelease(kit);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, LayerFiles, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.program == keycheck::Program::kTelvarin
                                                  ? "Telvarin"
                                                  : "Kestova");
                         });

}  // namespace
}  // namespace keycheck_test

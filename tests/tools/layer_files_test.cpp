// Files written by the keyed-file layer, checked by keycheck: after every flush they must be
// sound and the records and index entries must pair up.
#include <gtest/gtest.h>

#include <random>

#include "keyed/keyed.h"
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

class LayerFiles : public testing::TestWithParam<Layout> {};

TEST_P(LayerFiles, AreSoundAfterEveryFlush) {
  const Layout& layout = GetParam();
  TempFolder folder;
  keyed::Kit kit;
  keyed::KitInit(kit);  // no console: a fatal error only halts the kit
  keyed::DataFile data;
  keyed::IndexFile indexes[2];
  keyed::DataCreate(kit, data, folder / layout.data_name, layout.record_size);
  for (int i = 0; i < 2; ++i) {
    keyed::IndexCreate(kit, indexes[i], folder / layout.keys[i].name, layout.keys[i].key_length,
                       true);
  }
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
      int32_t number = 0;
      keyed::DataAppend(kit, data, number, record.data());
      for (int i = 0; i < 2; ++i) {
        std::string key = KeyOf(layout.keys[i], record);
        keyed::IndexInsert(kit, indexes[i], number, key);
      }
      live.push_back(number);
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

INSTANTIATE_TEST_SUITE_P(BothPrograms, LayerFiles, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.program == keycheck::Program::kTelvarin
                                                  ? "Telvarin"
                                                  : "Kestova");
                         });

}  // namespace
}  // namespace keycheck_test

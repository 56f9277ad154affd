// The rebuild of indexes from the record file, over files larger than one reading of records:
// the entries of every live record and none of a freed slot, the last live record left in
// CurrentRecord, however the live records and the freed slots fall among the readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "forms/fatal_report.h"
#include "forms/program.h"
#include "keyed/keyed.h"
#include "tests/forms/session_fixture.h"
#include "tests/forms/test_form_table.h"
#include "tools/keycheck/check.h"

namespace {

const int kRecordSize = forms::RecordSizeOf(forms_test::kTestFormKeepsLengths);

std::vector<uint8_t> RecordOf(int n) {
  std::vector<uint8_t> record(kRecordSize, ' ');
  std::string number = std::to_string(n * 7919 % 1000);  // out of order, some repeated
  number.resize(9, ' ');
  const std::string tag = std::string("t") + static_cast<char>('a' + n % 5) + "  ";
  forms::SetFieldText(forms_test::kTestFormKeepsLengths, record.data(), 3, number);
  forms::SetFieldText(forms_test::kTestFormKeepsLengths, record.data(), 6, tag);
  record[0] = static_cast<uint8_t>(n);  // the prefix tells the records apart
  return record;
}

// Writes TEST.DAT with records 1..count, then erases `erased` (in that order), through the
// keyed layer, as earlier sessions would have left it.
void WriteRecordFile(int count, const std::vector<int>& erased) {
  console::Console con;
  console::MemoryStart(con, forms_test::kSessionStart);
  keyed::Kit kit;
  keyed::KitInit(kit, forms::FatalReportOn(con));
  keyed::DataFile data;
  keyed::DataCreate(kit, data, "TEST.DAT", static_cast<uint16_t>(kRecordSize));
  for (int n = 1; n <= count; ++n) {
    int32_t number = 0;
    keyed::DataAppend(kit, data, number, RecordOf(n).data());
  }
  for (int n : erased) keyed::DataErase(kit, data, n);
  keyed::DataClose(kit, data);
  keyed::KitRelease(kit);
}

// The entries an index of the live records holds, in entry order.
std::vector<keycheck::IndexEntry> Expected(int count, const std::set<int>& erased, int index) {
  std::vector<keycheck::IndexEntry> entries;
  for (int n = 1; n <= count; ++n) {
    if (erased.contains(n)) continue;
    const std::vector<uint8_t> record = RecordOf(n);
    const auto& form = forms_test::kTestFormKeepsLengths;
    std::string key = forms::FieldText(form, record.data(), 6);
    if (index == 0) key = forms::FieldText(form, record.data(), 3) + key;
    entries.push_back({key, n});
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const int c = a.key.compare(b.key);  // the keys here are plain ASCII
    return c != 0 ? c < 0 : a.record < b.record;
  });
  return entries;
}

std::vector<keycheck::IndexEntry> Entries(const char* name, int key_length) {
  keycheck::IndexSummary summary;
  EXPECT_EQ(keycheck::CheckIndexFile(name, key_length, &summary), std::vector<std::string>{});
  return summary.entries;
}

struct Layout {
  const char* name;
  int count;
  std::vector<int> erased;
  int last_live;  // 0: none
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

class RebuildLayouts : public testing::TestWithParam<Layout> {};

// Readings take 128 records at a time (slots 1-128, 129-256, ...).
INSTANTIATE_TEST_SUITE_P(
    Files, RebuildLayouts,
    testing::Values(
        Layout{"one_reading", 40, {3, 17}, 40},
        Layout{"freed_across_a_boundary", 300, {5, 127, 128, 129, 130, 299}, 300},
        // The last reading holds only freed slots: the last live record is in the one before.
        Layout{"last_reading_all_freed", 300,
               [] {
                 std::vector<int> v;
                 for (int n = 300; n >= 250; --n) v.push_back(n);
                 return v;
               }(),
               249},
        Layout{"all_freed", 130,
               [] {
                 std::vector<int> v;
                 for (int n = 1; n <= 130; ++n) v.push_back(n);
                 return v;
               }(),
               0}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST_P(RebuildLayouts, EachIndexAloneAndBothTogether) {
  const Layout& layout = GetParam();
  const std::set<int> erased(layout.erased.begin(), layout.erased.end());
  for (bool together : {false, true}) {
    SCOPED_TRACE(together ? "RebuildIndexes" : "RebuildIndex of each key field");
    forms_test::Session s(forms_test::kTestProgram);
    WriteRecordFile(layout.count, layout.erased);
    ASSERT_TRUE(s.Start());
    std::fill(s.form().CurrentRecord, s.form().CurrentRecord + kRecordSize, 'q');
    if (together) {
      forms::RebuildIndexes(*s.program);
    } else {
      forms::RebuildIndex(*s.program, 6);
      forms::RebuildIndex(*s.program, 3);
    }
    // The table flushes after a rebuild: the files on disk hold the rebuilt indexes.
    EXPECT_EQ(Entries("TEST.I1", 13), Expected(layout.count, erased, 0));
    EXPECT_EQ(Entries("TEST.I2", 4), Expected(layout.count, erased, 1));
    const std::vector<uint8_t> want =
        layout.last_live ? RecordOf(layout.last_live) : std::vector<uint8_t>(kRecordSize, 'q');
    EXPECT_TRUE(std::equal(want.begin(), want.end(), s.form().CurrentRecord));
    EXPECT_EQ(s.form().MessageLine.find_first_not_of(' '), std::string::npos);
  }
}

}  // namespace

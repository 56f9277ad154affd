// The order the tree's searches compare keys in, eight bytes at a time: against the plain
// byte-by-byte order for keys that differ at every place around the words' edges, with bytes
// on either side of 0x80, and with whatever a page leaves past a key's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "keyed/index_tree.h"

namespace {

// Unsigned bytes, a proper prefix first.
int PlainOrder(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// `item` as a page holds it: its bytes at the start of a whole key's room filled with `rest`.
int Compare(const std::string& item, const std::string& sought, uint8_t rest) {
  uint8_t room[keyed::kMaxKeyLength];
  std::memset(room, rest, sizeof room);
  std::memcpy(room, item.data(), item.size());
  return keyed::CompareKey(room, static_cast<int>(item.size()), keyed::SoughtKey(sought));
}

TEST(KeyOrderTest, AgreesWithTheByteOrderAtEveryPlace) {
  const int lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 39, 40};
  const struct {
    uint8_t low, high;
  } differences[] = {{0x7F, 0x80}, {0x00, 0xFF}, {'A', 'B'}, {0x00, 0x01}};
  const uint8_t rests[] = {0x00, 0xFF, 'A'};
  for (const int a_length : lengths) {
    for (const int b_length : lengths) {
      const std::string a_base(static_cast<size_t>(a_length), 'K');
      const std::string b_base(static_cast<size_t>(b_length), 'K');
      // Place -1: no difference, the keys are equal or one is a prefix of the other.
      for (int place = -1; place < std::min(a_length, b_length); ++place) {
        for (const auto& d : differences) {
          std::string a = a_base, b = b_base;
          if (place >= 0) {
            a[static_cast<size_t>(place)] = static_cast<char>(d.low);
            b[static_cast<size_t>(place)] = static_cast<char>(d.high);
          }
          for (const uint8_t rest : rests) {
            ASSERT_EQ(Compare(a, b, rest), PlainOrder(a, b))
                << a_length << " against " << b_length << ", differing at " << place;
            ASSERT_EQ(Compare(b, a, rest), PlainOrder(b, a))
                << b_length << " against " << a_length << ", differing at " << place;
          }
        }
      }
    }
  }
}

TEST(KeyOrderTest, EntriesOfOneKeyFollowTheirRecordNumbers) {
  keyed::PageItem item;
  item.SetKey("SAME KEY");
  item.record = 5;
  const keyed::SoughtKey same("SAME KEY"), longer("SAME KEY!");
  const struct {
    int32_t record;
    bool duplicates;
    int expected;
  } cases[] = {{5, true, 0},  {6, true, -1}, {4, true, 1},
               {-1, true, 1}, {6, false, 0}, {4, false, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(keyed::CompareEntry(item, same, c.record, c.duplicates), c.expected)
        << c.record << (c.duplicates ? " with duplicates" : " unique");
  // The key decides before the record number does.
  EXPECT_EQ(keyed::CompareEntry(item, longer, 1, true), -1);
}

}  // namespace

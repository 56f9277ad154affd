// Finding rows that moved one column left, for the terminal's delete and insert character.
#include "console/row_shift.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace console {
namespace {

using Row = std::array<Cell, kColumns>;

// A row of `text` (blank-padded) in colour `fg` on black.
Row MakeRow(const std::string& text, int fg = 4) {
  Row row;
  for (int c = 0; c < kColumns; ++c) {
    row[c] = {static_cast<uint8_t>(c < static_cast<int>(text.size()) ? text[c] : ' '),
              static_cast<uint8_t>(fg), 0};
  }
  return row;
}

int CellsLookingDifferent(const Row& a, const Row& b) {
  int n = 0;
  for (int c = 0; c < kColumns; ++c) n += !LooksSame(a[c], b[c]);
  return n;
}

// What the zoom does to a display line: columns 2..78 move one left, a new cell enters at 78,
// columns 79 and 80 stay blank.
Row ZoomStep(const Row& row, char entering) {
  Row next = row;
  for (int c = 1; c < 77; ++c) next[c] = row[c + 1];
  next[77] = {static_cast<uint8_t>(entering), row[1].fg, 0};
  next[78] = {' ', row[1].fg, 0};
  return next;
}

struct ShiftCase {
  const char* name;
  Row shown, wanted;
  bool found;
  int delete_at;  // when found
  bool insert;
  int left_over;  // cells that still look different after the shift
};

class RowShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(RowShiftTest, FindsTheCheapestShiftAndLeavesOnlyTheRest) {
  const ShiftCase& k = GetParam();
  const RowShift shift = FindRowShift(k.shown.data(), k.wanted.data(), true);
  ASSERT_EQ(shift.found, k.found);
  if (!k.found) return;
  EXPECT_EQ(shift.delete_at, k.delete_at);
  EXPECT_EQ(shift.insert_at >= 0, k.insert);
  Row after = k.shown;
  ApplyRowShift(shift, after.data());
  EXPECT_EQ(CellsLookingDifferent(after, k.wanted), k.left_over);
}

const std::string kText =
    std::string("\xBA") + "   ##  ##  ####  #     #      ###   ## ##  ###  ##";
const Row kZoomShown = MakeRow(kText);

Row WithRightPart(std::string left, const std::string& right) {
  left.resize(50, ' ');
  Row row = MakeRow(left + right);
  for (int c = 50; c < 50 + static_cast<int>(right.size()); ++c) row[c].bg = 1;
  return row;
}

Row RecolouredBlanks(Row row, int fg) {
  for (Cell& cell : row) {
    if (cell.ch == ' ') cell.fg = static_cast<uint8_t>(fg);
  }
  return row;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowShiftTest,
    ::testing::Values(
        ShiftCase{"unchanged", kZoomShown, kZoomShown, false, 0, false, 0},
        // The zoom: the delete goes where the first moved cell differs; the entering block
        // is left to be written.
        ShiftCase{"zoom_step", kZoomShown, ZoomStep(kZoomShown, '#'), true, 3, false, 1},
        ShiftCase{"zoom_step_blank_entering", kZoomShown, ZoomStep(kZoomShown, ' '), true, 3, false,
                  0},
        // Blanks whose character colour changed look the same: still one shift, nothing else.
        ShiftCase{"unseen_blank_colours", kZoomShown,
                  RecolouredBlanks(ZoomStep(kZoomShown, ' '), 9), true, 3, false, 0},
        // The left part scrolls while the right part stays: a delete, then an insert where
        // the fixed part begins.
        ShiftCase{"fixed_right_part", WithRightPart("  0123456789012345678901234", "FIXED"),
                  WithRightPart("  123456789012345678901234x", "FIXED"), true, 2, true, 1},
        // Two cells changed: cheaper to send them than to shift.
        ShiftCase{"few_cells", MakeRow("  status 41   "), MakeRow("  status 42   "), false, 0,
                  false, 0},
        // Moved right, not left: nothing to gain from a delete.
        ShiftCase{"moved_right", MakeRow("  abcdefghijklmnopqrstuvwxyz"),
                  MakeRow("   abcdefghijklmnopqrstuvwxyz"), false, 0, false, 0},
        // Every cell new: a shift does not help.
        ShiftCase{"all_new", MakeRow(std::string(80, 'a')), MakeRow(std::string(80, 'b')), false, 0,
                  false, 0}),
    [](const ::testing::TestParamInfo<ShiftCase>& info) { return std::string(info.param.name); });

TEST(RowShift, WithoutInsertTheFixedPartIsLeftToBeSent) {
  const Row shown = WithRightPart("  0123456789012345678901234", "FIXED");
  const Row wanted = WithRightPart("  123456789012345678901234x", "FIXED");
  const RowShift shift = FindRowShift(shown.data(), wanted.data(), false);
  ASSERT_TRUE(shift.found);
  EXPECT_EQ(shift.insert_at, -1);
  Row after = shown;
  ApplyRowShift(shift, after.data());
  // The entering x, and FIXED one column to the left: six cells from the one before it.
  EXPECT_EQ(CellsLookingDifferent(after, wanted), 7);
}

TEST(RowShift, ApplyMovesCellsAsTheTerminalDoes) {
  Row row = MakeRow("abcdefghij");
  row[kColumns - 1] = {'Z', 2, 0};
  ApplyRowShift({true, 2, 6}, row.data());
  // Delete at 2: "ab" + "defghij..." with a blank at the right margin, Z moved to 78; insert
  // at 6: a blank there, the cells from 6 one right, so Z is back at 79.
  EXPECT_EQ(row[0].ch, 'a');
  EXPECT_EQ(row[2].ch, 'd');
  EXPECT_EQ(row[5].ch, 'g');
  EXPECT_EQ(row[6].ch, ' ');
  EXPECT_EQ(row[7].ch, 'h');
  EXPECT_EQ(row[kColumns - 1].ch, 'Z');
  EXPECT_TRUE(LooksSame(row[6], kShiftBlank));
}

}  // namespace
}  // namespace console

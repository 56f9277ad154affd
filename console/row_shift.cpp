#include "console/row_shift.h"

#include <algorithm>

namespace console {
namespace {

// Costs in bytes, roughly: a cell sent costs its character; a run of cells sent costs a cursor
// move and a colour change more; a delete or an insert costs a move and the capability.
constexpr int kCellCost = 2;
constexpr int kRunCost = 8;
constexpr int kDeleteCost = 8;
constexpr int kInsertCost = 8;

// Running sums of what sending the differing cells costs, for a row compared cell by cell with
// `wanted`: sums[c] covers the cells before column c. `source(c)` is the cell the terminal
// would hold at column c (c < count).
template <typename Source>
void CostSums(const Cell* wanted, int count, Source source, int* sums) {
  sums[0] = 0;
  bool previous_differs = false;
  for (int c = 0; c < count; ++c) {
    const bool differs = !LooksSame(source(c), wanted[c]);
    sums[c + 1] = sums[c] + (differs ? kCellCost + (previous_differs ? 0 : kRunCost) : 0);
    previous_differs = differs;
  }
}

}  // namespace

RowShift FindRowShift(const Cell* shown, const Cell* wanted, bool can_insert) {
  constexpr int last = kColumns - 1;
  // unshifted[c]: the cost of the cells before column c as the row stands; moved[c]: the same
  // once the cell right of each has moved onto it. (Where two parts of a shifted row meet,
  // a run may be counted once too often or too seldom: an estimate is all that is needed.)
  int unshifted[kColumns + 1], moved[kColumns];
  CostSums(
      wanted, kColumns, [&](int c) { return shown[c]; }, unshifted);
  CostSums(
      wanted, last, [&](int c) { return shown[c + 1]; }, moved);
  const int as_is = unshifted[kColumns];
  auto blank_cost = [&](int c) {
    return LooksSame(kShiftBlank, wanted[c]) ? 0 : kCellCost + kRunCost;
  };

  RowShift best;
  int best_cost = as_is - kDeleteCost;  // a shift must cost less than this
  // Insert at b after a delete at a < b: the cells a..b-1 are the moved ones, b the blank,
  // b+1.. the row as it stands. Its cost apart from the part before a, kept for the best b.
  int best_tail = 1 << 20, best_tail_at = -1;
  for (int a = last - 1; a >= 0; --a) {
    const int b = a + 1;
    const int tail = moved[b] + blank_cost(b) + as_is - unshifted[b + 1];
    if (b < last && tail <= best_tail) {
      best_tail = tail;
      best_tail_at = b;
    }
    const int head = unshifted[a] - moved[a];
    const int delete_only = head + moved[last] + blank_cost(last);
    if (delete_only < best_cost) {
      best_cost = delete_only;
      best = {true, a, -1};
    }
    if (can_insert && best_tail_at >= 0 && head + best_tail + kInsertCost < best_cost) {
      best_cost = head + best_tail + kInsertCost;
      best = {true, a, best_tail_at};
    }
  }
  return best;
}

void ApplyRowShift(const RowShift& shift, Cell* row) {
  if (!shift.found) return;
  std::copy(row + shift.delete_at + 1, row + kColumns, row + shift.delete_at);
  row[kColumns - 1] = kShiftBlank;
  if (shift.insert_at >= 0) {
    std::copy_backward(row + shift.insert_at, row + kColumns - 1, row + kColumns);
    row[shift.insert_at] = kShiftBlank;
  }
}

}  // namespace console

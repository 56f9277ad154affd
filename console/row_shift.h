// Inside the console: finding a row whose content moved one column left since the terminal
// last showed it, so that the terminal's own delete-character (and insert-character) can move
// it instead of every cell being sent again. Pure functions of two rows of cells.
#pragma once

#include "console/console.h"

namespace console {

// One delete-character at column `delete_at` (0-based): the cells right of it move one column
// left and a blank enters at the right margin; then, when `insert_at` >= 0, one
// insert-character there: the cells from it move one column right (the rightmost one drops
// off) and a blank takes its place.
struct RowShift {
  bool found = false;
  int delete_at = 0;
  int insert_at = -1;
};

// The blank that the terminal's delete and insert leave: curses' normal look, light grey on
// black.
constexpr Cell kShiftBlank = {' ', 7, 0};

// Whether two cells look the same on a terminal: the colour of a blank's character cannot
// be seen.
inline bool LooksSame(const Cell& a, const Cell& b) {
  return a.ch == b.ch && a.bg == b.bg && (a.fg == b.fg || a.ch == ' ');
}

// The cheapest shift that turns `shown` into a row that looks closer to `wanted`, counted in
// the bytes of the cells still to be sent afterwards (roughly); found only when it saves more
// than the shift itself costs. `can_insert`: the terminal has insert-character.
RowShift FindRowShift(const Cell* shown, const Cell* wanted, bool can_insert);

// Applies `shift` to a row of kColumns cells, as the terminal does.
void ApplyRowShift(const RowShift& shift, Cell* row);

}  // namespace console

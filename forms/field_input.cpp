#include "forms/field_input.h"

#include <algorithm>

namespace forms {
namespace {

constexpr uint8_t kLastKeyForCharacter = ' ';

bool IsProtected(const FormState& form, int field) {
  return FieldOf(*form.table, field).protect == 'P';
}

int FieldStart(const FormState& form, int field) {
  return FieldOf(*form.table, field).column;
}

int FieldEnd(const FormState& form, int field) {
  const Field& f = FieldOf(*form.table, field);
  return f.column + f.length - 1;
}

void GotoFieldStart(FormState& form, int field) {
  const Field& f = FieldOf(*form.table, field);
  console::GotoXY(*form.con, f.column, f.row);
}

// Moves the cursor by one cell; a move off the screen is ignored, as the machine's cursor
// positioning ignores a place that is not on the screen.
void MoveCursor(console::Console& con, int dx, int dy) {
  const int column = console::WhereX(con) + dx;
  const int row = console::WhereY(con) + dy;
  if (column < 1 || column > console::kColumns || row < 1 || row > console::kRows) return;
  console::GotoXY(con, column, row);
}

bool EndsInput(uint8_t second_code) {
  return (second_code >= console::kScanF1 && second_code <= console::kScanF10) ||
         second_code == console::kScanPgUp || second_code == console::kScanPgDn;
}

// Steps to the previous field, moving backward.
int PreviousField(FormState& form, int field) {
  return EnterField(form, field - 1, Direction::kBackward);
}

}  // namespace

int EnterField(FormState& form, int field, Direction direction) {
  int entered = std::max(field, form.FirstField);
  if (direction == Direction::kBackward) {
    while (IsProtected(form, entered) && entered > form.FirstField) --entered;
  }
  // At either end a protected field turns the move around.
  if (entered == form.FirstField && IsProtected(form, entered)) ++entered;
  if (entered == form.FieldCount && IsProtected(form, entered)) --entered;
  while (IsProtected(form, entered) && form.FirstField < entered && entered < form.FieldCount) {
    ++entered;
  }
  console::TextColor(*form.con,
                     InputColor(FieldOf(*form.table, entered).color, form.con->screen.fg));
  return entered;
}

uint8_t FieldInput(FormState& form) {
  console::Console& con = *form.con;
  int field = EnterField(form, form.CurField, Direction::kForward);
  GotoFieldStart(form, field);
  bool ended = false;
  while (!ended) {
    if (con.ended) {  // a fatal error ended the program: behave as Esc so every caller stops
      form.LastKey = console::kEsc;
      form.CurField = field;
      break;
    }
    // A key is one code, or 0 and a second code for an extended key (F1, arrows, ...).
    const uint8_t code = console::ReadKey(con);
    const uint8_t extended = code == 0 ? console::ReadKey(con) : 0;
    uint8_t last_key;  // what LastKey becomes
    if (code == 0) {
      switch (extended) {
        case console::kScanShiftTab:
          if (field > form.FirstField) field = PreviousField(form, field);
          break;
        case console::kScanHome:
          field = EnterField(form, form.FirstField, Direction::kForward);
          GotoFieldStart(form, field);
          break;
        case console::kScanUp:
          MoveCursor(con, 0, -1);
          break;
        case console::kScanLeft:
          MoveCursor(con, -1, 0);
          break;
        case console::kScanRight:
          MoveCursor(con, 1, 0);
          break;
        case console::kScanEnd:
          field = EnterField(form, form.FieldCount, Direction::kBackward);
          GotoFieldStart(form, field);
          break;
        case console::kScanDown:
          MoveCursor(con, 0, 1);
          break;
        default:
          if (EndsInput(extended)) ended = true;
          break;
      }
      last_key = extended;
    } else if (code == console::kTab) {
      if (field < form.FieldCount) field = EnterField(form, field + 1, Direction::kForward);
      last_key = code;
    } else if (code == console::kEnter || code == console::kEsc) {
      ended = true;
      last_key = code;
    } else {
      // Any other code, control codes included, is stored where the cursor stands and shown
      // there as its glyph; the cursor then moves as a DOS console moves it for that code
      // (not at all for 7, left for 8, down for 10, to column 1 for 13), and its new column
      // decides whether input moves to another field.
      ImageCell(form.ScreenImage, console::WhereX(con), console::WhereY(con)) = code;
      console::Echo(con, FieldOf(*form.table, field).protect == 'N' ? uint8_t{' '} : code);
      if (console::WhereX(con) < FieldStart(form, field)) {
        if (field > form.FirstField) field = PreviousField(form, field);
        GotoFieldStart(form, field);
      }
      if (console::WhereX(con) > FieldEnd(form, field)) {
        if (field < form.FieldCount) field = EnterField(form, field + 1, Direction::kForward);
        GotoFieldStart(form, field);
      }
      last_key = kLastKeyForCharacter;
    }
    // Forward rule: Right past the end of the field, Tab and Down.
    if ((last_key == console::kScanRight && console::WhereX(con) > FieldEnd(form, field)) ||
        last_key == console::kTab || last_key == console::kScanDown) {
      if ((last_key == console::kScanRight || last_key == console::kScanDown) &&
          field < form.FieldCount) {
        field = EnterField(form, field + 1, Direction::kForward);
      }
      GotoFieldStart(form, field);
    }
    // Backward rule: Left before the start of the field, Shift-Tab and Up.
    if ((last_key == console::kScanLeft && console::WhereX(con) < FieldStart(form, field)) ||
        last_key == console::kScanShiftTab || last_key == console::kScanUp) {
      if ((last_key == console::kScanUp || last_key == console::kScanLeft) &&
          field > form.FirstField) {
        field = PreviousField(form, field);
      }
      GotoFieldStart(form, field);
    }
    form.LastKey = last_key;
    form.CurField = field;
    if (code == console::kCtrlD || code == console::kEnter || code == console::kEsc) ended = true;
  }
  return form.LastKey;
}

}  // namespace forms

#include "forms/field_input.h"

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
  form.Backward = true;
  return EnterField(form, field - 1);
}

}  // namespace

int EnterField(FormState& form, int field) {
  int f = field;
  if (f < form.FirstField) f = form.FirstField;
  if (form.Backward) {
    while (IsProtected(form, f) && f > form.FirstField) --f;
  }
  if (f == form.FirstField && IsProtected(form, f)) {
    ++f;
    form.Backward = false;
  }
  if (f == form.FieldCount && IsProtected(form, f)) {
    --f;
    form.Backward = true;
  }
  while (IsProtected(form, f) && form.FirstField < f && f < form.FieldCount) ++f;
  console::TextColor(*form.con, InputColor(FieldOf(*form.table, f).color, form.con->screen.fg));
  return f;
}

uint8_t FieldInput(FormState& form) {
  console::Console& con = *form.con;
  form.Backward = false;
  int f = EnterField(form, form.CurField);
  GotoFieldStart(form, f);
  bool ended = false;
  while (!ended) {
    if (con.ended) {  // a fatal error ended the program: behave as Esc so every caller stops
      form.LastKey = console::kEsc;
      form.CurField = f;
      break;
    }
    form.Backward = false;
    const uint8_t p = console::ReadKey(con);
    const uint8_t q = p == 0 ? console::ReadKey(con) : 0;
    uint8_t k;
    if (p == 0) {
      switch (q) {
        case console::kScanShiftTab:
          if (f > form.FirstField) f = PreviousField(form, f);
          break;
        case console::kScanHome:
          f = EnterField(form, form.FirstField);
          GotoFieldStart(form, f);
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
          form.Backward = true;
          f = EnterField(form, form.FieldCount);
          GotoFieldStart(form, f);
          break;
        case console::kScanDown:
          MoveCursor(con, 0, 1);
          break;
        default:
          if (EndsInput(q)) ended = true;
          break;
      }
      k = q;
    } else if (p == console::kTab) {
      if (f < form.FieldCount) f = EnterField(form, f + 1);
      k = p;
    } else if (p == console::kEnter || p == console::kEsc) {
      ended = true;
      k = p;
    } else {
      // Any other code, control codes included, is stored where the cursor stands and written
      // there as it is (the console acts on 7, 8, 10 and 13); the cursor's new column decides
      // whether input moves to another field.
      ImageCell(form.ScreenImage, console::WhereX(con), console::WhereY(con)) = p;
      console::Write(con, FieldOf(*form.table, f).protect == 'N' ? uint8_t{' '} : p);
      if (console::WhereX(con) < FieldStart(form, f)) {
        if (f > form.FirstField) f = PreviousField(form, f);
        GotoFieldStart(form, f);
      }
      if (console::WhereX(con) > FieldEnd(form, f)) {
        if (f < form.FieldCount) f = EnterField(form, f + 1);
        GotoFieldStart(form, f);
      }
      k = kLastKeyForCharacter;
    }
    // Forward rule: Right past the end of the field, Tab and Down.
    if ((k == console::kScanRight && console::WhereX(con) > FieldEnd(form, f)) ||
        k == console::kTab || k == console::kScanDown) {
      if ((k == console::kScanRight || k == console::kScanDown) && f < form.FieldCount) {
        f = EnterField(form, f + 1);
      }
      GotoFieldStart(form, f);
    }
    // Backward rule: Left before the start of the field, Shift-Tab and Up.
    if ((k == console::kScanLeft && console::WhereX(con) < FieldStart(form, f)) ||
        k == console::kScanShiftTab || k == console::kScanUp) {
      if ((k == console::kScanUp || k == console::kScanLeft) && f > form.FirstField) {
        f = PreviousField(form, f);
      }
      GotoFieldStart(form, f);
    }
    form.LastKey = k;
    form.CurField = f;
    if (p == console::kCtrlD || p == console::kEnter || p == console::kEsc) ended = true;
  }
  return form.LastKey;
}

}  // namespace forms

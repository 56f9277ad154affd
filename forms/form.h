// The screen form: the constant tables a program hands the engine (its fields and its fixed
// text lines), the form state that lives for the whole run (screen image, current record,
// cursor field, message line), and the three moves between record, screen image and screen:
// `PaintForm`, `ShowRecord` and `TakeRecord`.
//
// Record layout (`CurrentRecord`, `ShownRecord`), `RecordSize` bytes:
//   | offset | width          | content                                                    |
//   |--------|----------------|------------------------------------------------------------|
//   | 0      | 4              | record prefix, the keyed-file layer's; the form only ever  |
//   |        |                | writes it when it blanks the whole record                  |
//   | 4      | 1 + length(1)  | field 1: a length byte, then the field's characters        |
//   | ...    | ...            | every further field in field order, the same way           |
// `RecordSize` = 4 + the sum of (length + 1) over all fields.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"

namespace forms {

constexpr int kMaxFields = 200;
constexpr int kMaxRecordSize = 900;  // the largest record the keyed-file layer accepts
constexpr int kRecordPrefixSize = 4;
constexpr int kMessageWidth = 79;  // `MessageLine` holds at most this many characters

// One row of a form's field table. Positions count from 1.
struct Field {
  int16_t row;
  int16_t column;  // of the field's first character
  int16_t length;
  char picture;    // "X" throughout; nothing reads it
  char fill;       // a blank throughout; nothing reads it
  uint8_t number;  // 0 throughout; nothing reads it
  char color;      // colour letter: K B G C R M Y W
  char protect;    // 'P' never entered, 'N' typed characters echo as blanks, else normal
  char key;        // 'K' the field has an index of its own
};

// A field as both programs' tables write them: picture "X", a blank fill, number 0.
constexpr Field TextField(int16_t row, int16_t column, int16_t length, char color,
                          char protect = ' ', char key = ' ') {
  return Field{row, column, length, 'X', ' ', 0, color, protect, key};
}

// A fixed text line of a form. `image` (80 characters, or empty for a line that is written to
// the screen only) goes into columns 1 to 79 of its row of the screen image; `display` is
// written to the screen from `display_column` of the row.
struct FormLine {
  int row;
  std::string_view image;
  std::string_view display;
  int display_column = 1;
};

// Everything about a form that does not change while a program runs.
struct FormTable {
  std::span<const Field> fields;    // fields[0] is field 1
  std::span<const FormLine> lines;  // in row order
  int message_column;               // where `MessageLine` is written on row 25
  bool take_sets_length;            // `TakeRecord` sets every length byte to the field length
};

// What the form shows inside the frame: 25 rows of 80 characters, indexed from 1 through
// `ImageCell`. Labels of the form lines and the characters of every field; not the frame, not
// display-only lines, not the message row.
struct Image {
  uint8_t cells[console::kRows][console::kColumns];
};

uint8_t& ImageCell(Image& image, int column, int row);  // requires 1..80, 1..25
uint8_t ImageCell(const Image& image, int column, int row);
std::string ImageRow(const Image& image, int row);  // the row's 80 characters

// The form state of one program for the whole run. `FormInit` binds it to its table and console;
// `PaintForm` resets it.
struct FormState {
  const FormTable* table = nullptr;  // not owned; outlives the state
  console::Console* con = nullptr;   // not owned
  Image ScreenImage = {};
  uint8_t CurrentRecord[kMaxRecordSize] = {};  // the record the form shows; RecordSize bytes
  uint8_t ShownRecord[kMaxRecordSize] = {};    // CurrentRecord as last painted (prefix aside)
  int RecordSize = 0;
  int CurField = 1;    // the field holding the cursor, kept between inputs
  int FirstField = 1;  // lowest and highest field that input may enter
  int FieldCount = 0;
  uint8_t LastKey = 0;      // code of the key that ended the last input
  std::string MessageLine;  // the one-line result of the last command, at most 79 characters
};

// --- The tables ------------------------------------------------------------------------------

// 4 + the sum of (length + 1) over the fields of `table`. Constant for a constant table, so
// that a program can check its record layout against its field table as it compiles.
constexpr int RecordSizeOf(const FormTable& table) {
  int size = kRecordPrefixSize;
  for (const Field& field : table.fields) size += field.length + 1;
  return size;
}
// The field's row of the table; requires 1 <= field <= number of fields.
const Field& FieldOf(const FormTable& table, int field);
// Offset in the record of the field's length byte; its characters follow it. Constant as
// RecordSizeOf is.
constexpr int FieldOffset(const FormTable& table, int field) {
  assert(field >= 1 && field <= static_cast<int>(table.fields.size()));
  int offset = kRecordPrefixSize;
  for (int f = 1; f < field; ++f) offset += table.fields[f - 1].length + 1;
  return offset;
}
bool IsKeyField(const FormTable& table, int field);

// Text colour of a field's contents while the cursor enters it: K 0, B 1, G 2, C 3, R 4, M 5,
// Y 14, W 15; any other letter gives `current` back (the colour stays as it is).
int InputColor(char letter, int current);
// Text colour of a field's contents as `ShowRecord` paints it: as above but K, M and any other
// letter 15.
int PaintColor(char letter);

// --- Records ---------------------------------------------------------------------------------

// The field's characters at their full length, whatever its length byte says.
std::string FieldText(const FormTable& table, const uint8_t* record, int field);
// Sets a field to a text: the length byte becomes the text's length, cut to the field's
// length, and the field's first characters become the text; the others keep what they held.
void SetFieldText(const FormTable& table, uint8_t* record, int field, std::string_view text);
void SetFieldText(FormState& form, int field, std::string_view text);  // on CurrentRecord
// Every byte of CurrentRecord (RecordSize of them, prefix and length bytes included) a blank.
void BlankRecord(FormState& form);

// --- Painting --------------------------------------------------------------------------------

// Binds the state to its table and console. Paints nothing; `PaintForm` does.
void FormInit(FormState& form, const FormTable& table, console::Console& con);

// Resets the form state (CurField and FirstField 1, FieldCount and RecordSize from the table,
// CurrentRecord all blanks, MessageLine 79 blanks, the screen image the form lines' image texts)
// and paints the empty form: the form lines in blue, the red double frame from (1, 1) to
// (79, 25), then the non-blank part of row 1 of the screen image (the title) again in red over
// the top edge. The frame is not part of the screen image.
void PaintForm(FormState& form);

// Copies CurrentRecord's fields (not its prefix) into ShownRecord, then paints every field in
// field order, in its paint colour, character by character at its place, putting each
// character into the screen image as well. All of a field's characters are painted, whatever
// its length byte says.
void ShowRecord(FormState& form);

// Copies every field's characters from the screen image into CurrentRecord; with
// `take_sets_length` every length byte becomes the field's length, else they stay as they
// were. The prefix is not touched.
void TakeRecord(FormState& form);

}  // namespace forms

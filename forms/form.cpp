#include "forms/form.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace forms {
namespace {

constexpr int kBlue = 1;
constexpr int kRed = 4;
constexpr uint8_t kTopLeft = 201, kHorizontal = 205, kTopRight = 187, kVertical = 186;
constexpr uint8_t kBottomLeft = 200, kBottomRight = 188;

// The colour letters of a field table: the text colour while the cursor enters the field, and
// the one ShowRecord paints its contents in (black and magenta are painted white).
struct LetterColor {
  char letter;
  int input;
  int paint;
};
constexpr LetterColor kLetterColors[] = {
    {'K', 0, 15}, {'B', 1, 1},  {'G', 2, 2},   {'C', 3, 3},
    {'R', 4, 4},  {'M', 5, 15}, {'Y', 14, 14}, {'W', 15, 15},
};

// Letter case matters. A letter outside the table gives nullptr, and each caller picks its own
// fallback: InputColor keeps the current colour, PaintColor takes 15.
const LetterColor* ColorOfLetter(char letter) {
  for (const LetterColor& color : kLetterColors) {
    if (color.letter == letter) return &color;
  }
  return nullptr;
}

// A byte of the form, a control code included, shows as its glyph in its own cell.
void WriteCharAt(console::Console& con, int column, int row, uint8_t ch) {
  console::GotoXY(con, column, row);
  console::WriteGlyph(con, ch);
}

void PaintFormLines(FormState& form) {
  console::Console& con = *form.con;
  for (const FormLine& line : form.table->lines) {
    // Only columns 1 to 79 of an image text reach the screen image; column 80 stays blank.
    const size_t image_width = std::min<size_t>(line.image.size(), console::kColumns - 1);
    for (size_t i = 0; i < image_width; ++i) {
      ImageCell(form.ScreenImage, static_cast<int>(i) + 1, line.row) =
          static_cast<uint8_t>(line.image[i]);
    }
    console::TextColor(con, kBlue);
    console::GotoXY(con, line.display_column, line.row);
    console::Write(con, line.display);
  }
}

// Draws on the console only, so the title stays intact in row 1 of the screen image for PaintTitle
// to find. The sides cover rows 2 to 24 and leave the corners alone. The red set here is still in
// force when PaintTitle runs.
void PaintFrame(console::Console& con) {
  constexpr int kRight = console::kColumns - 1;  // the frame stands in column 79
  console::TextColor(con, kRed);
  WriteCharAt(con, 1, 1, kTopLeft);
  for (int column = 2; column < kRight; ++column) WriteCharAt(con, column, 1, kHorizontal);
  WriteCharAt(con, kRight, 1, kTopRight);
  for (int row = 2; row < console::kRows; ++row) WriteCharAt(con, kRight, row, kVertical);
  WriteCharAt(con, 1, console::kRows, kBottomLeft);
  for (int column = 2; column < kRight; ++column) {
    WriteCharAt(con, column, console::kRows, kHorizontal);
  }
  WriteCharAt(con, kRight, console::kRows, kBottomRight);
  for (int row = console::kRows - 1; row >= 2; --row) WriteCharAt(con, 1, row, kVertical);
}

// Writes the title again over the top edge of the frame, still in red: every column from the
// first to the last non-blank one of row 1 of the screen image, inner blanks included.
void PaintTitle(FormState& form) {
  int last = console::kColumns - 1;
  while (last > 1 && ImageCell(form.ScreenImage, last, 1) == ' ') --last;
  // On a blank row the scans end with last 1 and first 80, so the loop below paints nothing. A
  // title in columns 31 to 40 gives first 31 and last 40.
  int first = 1;
  while (first < console::kColumns && ImageCell(form.ScreenImage, first, 1) == ' ') ++first;
  for (int column = first; column <= last; ++column) {
    WriteCharAt(*form.con, column, 1, ImageCell(form.ScreenImage, column, 1));
  }
}

}  // namespace

// Cell (1, 1) is cells[0][0] and (80, 25) is cells[24][79]. The reference lets callers change the
// cell in place.
uint8_t& ImageCell(Image& image, int column, int row) {
  assert(column >= 1 && column <= console::kColumns && row >= 1 && row <= console::kRows);
  return image.cells[row - 1][column - 1];
}

uint8_t ImageCell(const Image& image, int column, int row) {
  assert(column >= 1 && column <= console::kColumns && row >= 1 && row <= console::kRows);
  return image.cells[row - 1][column - 1];
}

std::string ImageRow(const Image& image, int row) {
  assert(row >= 1 && row <= console::kRows);
  // A row has no terminating zero and the next row follows it directly in memory, so the length
  // has to be given.
  return std::string(reinterpret_cast<const char*>(image.cells[row - 1]), console::kColumns);
}

const Field& FieldOf(const FormTable& table, int field) {
  assert(field >= 1 && field <= static_cast<int>(table.fields.size()));
  return table.fields[field - 1];
}

// The range test comes first, so a number outside the table, such as 0, gives false and does not
// reach the assertion in FieldOf.
bool IsKeyField(const FormTable& table, int field) {
  return field >= 1 && field <= static_cast<int>(table.fields.size()) &&
         FieldOf(table, field).key == 'K';
}

int InputColor(char letter, int current) {
  const LetterColor* color = ColorOfLetter(letter);
  return color ? color->input : current;
}

int PaintColor(char letter) {
  const LetterColor* color = ColorOfLetter(letter);
  return color ? color->paint : 15;
}

std::string FieldText(const FormTable& table, const uint8_t* record, int field) {
  const int offset = FieldOffset(table, field);
  // The 1 skips the length byte. With fields of lengths 10 and 5, field 2 has its length byte at 4
  // + 11 = 15 and its characters at 16 to 20.
  return std::string(reinterpret_cast<const char*>(record + offset + 1),
                     FieldOf(table, field).length);
}

// For a field of length 10, a text of 12 characters is cut to 10, while one of 3 leaves characters
// 4 to 10 as they were. ShowRecord paints those too, so blank the record first if old contents
// must not show.
void SetFieldText(const FormTable& table, uint8_t* record, int field, std::string_view text) {
  const int offset = FieldOffset(table, field);
  const size_t length = std::min<size_t>(text.size(), FieldOf(table, field).length);
  record[offset] = static_cast<uint8_t>(length);
  std::memcpy(record + offset + 1, text.data(), length);
}

void SetFieldText(FormState& form, int field, std::string_view text) {
  SetFieldText(*form.table, form.CurrentRecord, field, text);
}

// Length bytes become 32 here, not 0. RecordSize bounds the fill, so it must be set before the
// call.
void BlankRecord(FormState& form) {
  std::memset(form.CurrentRecord, ' ', form.RecordSize);
}

void FormInit(FormState& form, const FormTable& table, console::Console& con) {
  assert(!table.fields.empty() && table.fields.size() <= kMaxFields);
  // CurrentRecord and ShownRecord are arrays of fixed size, so the table's record has to fit them.
  assert(RecordSizeOf(table) <= kMaxRecordSize);
  form.table = &table;
  form.con = &con;
  form.FieldCount = static_cast<int>(table.fields.size());
  form.RecordSize = RecordSizeOf(table);
}

void PaintForm(FormState& form) {
  console::Console& con = *form.con;
  form.CurField = 1;
  form.FirstField = 1;
  form.FieldCount = static_cast<int>(form.table->fields.size());
  form.RecordSize = RecordSizeOf(*form.table);
  BlankRecord(form);
  console::TextBackground(con, 0);
  // PaintFormLines stores only the cells its texts cover, so the rest must be blank beforehand.
  std::memset(form.ScreenImage.cells, ' ', sizeof form.ScreenImage.cells);
  console::TextColor(con, kBlue);
  console::ClrScr(con);
  PaintFormLines(form);
  form.MessageLine.assign(kMessageWidth, ' ');
  // The order matters: the frame overwrites whatever the form lines put on its edges, and the
  // title has to come last to stand on the top edge.
  PaintFrame(con);
  PaintTitle(form);
}

void ShowRecord(FormState& form) {
  console::Console& con = *form.con;
  std::memcpy(form.ShownRecord + kRecordPrefixSize, form.CurrentRecord + kRecordPrefixSize,
              form.RecordSize - kRecordPrefixSize);
  for (int f = 1; f <= form.FieldCount; ++f) {
    const Field& field = FieldOf(*form.table, f);
    const uint8_t* chars = form.CurrentRecord + FieldOffset(*form.table, f) + 1;
    console::TextColor(con, PaintColor(field.color));
    for (int i = 0; i < field.length; ++i) {
      ImageCell(form.ScreenImage, field.column + i, field.row) = chars[i];
      WriteCharAt(con, field.column + i, field.row, chars[i]);
    }
  }
}

// Reverses ShowRecord, protected fields included. The image must already hold this record's
// fields: straight after PaintForm it holds only the form lines' texts, and those cells would
// replace the record's characters.
void TakeRecord(FormState& form) {
  for (int f = 1; f <= form.FieldCount; ++f) {
    const Field& field = FieldOf(*form.table, f);
    uint8_t* stored = form.CurrentRecord + FieldOffset(*form.table, f);
    if (form.table->take_sets_length) stored[0] = static_cast<uint8_t>(field.length);
    for (int i = 0; i < field.length; ++i) {
      stored[1 + i] = ImageCell(form.ScreenImage, field.column + i, field.row);
    }
  }
}

}  // namespace forms

#include "glyph/glyph_form.h"

namespace glyph {
namespace {

using forms::TextField;

constexpr forms::Field kFields[kFieldCount] = {
    TextField(1, 2, 10, 'Y', 'P'),       // 1 date
    TextField(1, 69, 11, 'Y', 'P'),      // 2 time
    TextField(2, 17, 9, 'W', ' ', 'K'),  // 3 character set
    TextField(4, 13, 1, 'G', ' ', 'K'),  // 4 character
    TextField(6, 27, 15, 'R'),           // 5..13 the picture rows, top row first
    TextField(7, 27, 15, 'G'),          TextField(8, 27, 15, 'B'),  TextField(9, 27, 15, 'Y'),
    TextField(10, 27, 15, 'W'),         TextField(11, 27, 15, 'C'), TextField(12, 27, 15, 'R'),
    TextField(13, 27, 15, 'G'),         TextField(14, 27, 15, 'B'),
};

constexpr std::string_view kTitleRow =
    "                          KESTOVA                                               ";
constexpr std::string_view kLabelRow2 =
    " CHARACTER SET:                                                                 ";
constexpr std::string_view kLabelRow4 =
    " CHARACTER:                                                                     ";
constexpr std::string_view kHint = "Depress  F1 to Scroll - ESC to Exit";
constexpr std::string_view kKeyLine =
    " Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util  ";

constexpr forms::FormLine kLines[] = {
    {1, kTitleRow, kTitleRow}, {2, kLabelRow2, kLabelRow2}, {4, kLabelRow4, kLabelRow4},
    {23, {}, kHint, 2},  // display only: a listing of the screen image does not show it
    {24, kKeyLine, kKeyLine},
};

static_assert(kTitleRow.size() == 80 && kLabelRow2.size() == 80 && kLabelRow4.size() == 80 &&
              kKeyLine.size() == 80);

}  // namespace

constexpr forms::FormTable kGlyphForm = {kFields, kLines, kMessageColumn, false};

// The field table and the glyph record's layout are one layout seen twice: each field's
// characters where the record puts them, and the fields filling the record exactly.
static_assert(forms::FieldOffset(kGlyphForm, kDateField) + 1 == kDateOffset &&
              kFields[kDateField - 1].length == kDateLength);
static_assert(forms::FieldOffset(kGlyphForm, kTimeField) + 1 == kTimeOffset &&
              kFields[kTimeField - 1].length == kTimeLength);
static_assert(forms::FieldOffset(kGlyphForm, kCharacterSetField) + 1 == kCharacterSetOffset &&
              kFields[kCharacterSetField - 1].length == kCharacterSetLength);
static_assert(forms::FieldOffset(kGlyphForm, kCharacterField) + 1 == kCharacterOffset &&
              kFields[kCharacterField - 1].length == kCharacterLength);
static_assert(forms::FieldOffset(kGlyphForm, kFirstGridRowField) + 1 == CellOffset(1, 1) &&
              kFields[kFirstGridRowField - 1].length == kGridColumns &&
              kFirstGridRowField + kGridRows - 1 == kFieldCount);
static_assert(forms::RecordSizeOf(kGlyphForm) == kRecordSize);

}  // namespace glyph

#include "glyph/glyph_form.h"

namespace glyph {
namespace {

constexpr forms::Field F(int16_t row, int16_t column, int16_t length, char color,
                         char protect = ' ', char key = ' ') {
  return forms::Field{row, column, length, 'X', ' ', 0, color, protect, key};
}

constexpr forms::Field kFields[kFieldCount] = {
    F(1, 2, 10, 'Y', 'P'),       // 1 date
    F(1, 69, 11, 'Y', 'P'),      // 2 time
    F(2, 17, 9, 'W', ' ', 'K'),  // 3 character set
    F(4, 13, 1, 'G', ' ', 'K'),  // 4 character
    F(6, 27, 15, 'R'),           // 5..13 the picture rows
    F(7, 27, 15, 'G'),          F(8, 27, 15, 'B'),  F(9, 27, 15, 'Y'),  F(10, 27, 15, 'W'),
    F(11, 27, 15, 'C'),         F(12, 27, 15, 'R'), F(13, 27, 15, 'G'), F(14, 27, 15, 'B'),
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

const forms::FormTable kGlyphForm = {kFields, kLines, kMessageColumn, false};

}  // namespace glyph

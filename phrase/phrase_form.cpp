#include "phrase/phrase_form.h"

#include "phrase/phrase_program.h"
#include "phrase/zoom_state.h"

namespace phrase {
namespace {

using forms::TextField;

constexpr forms::Field kFields[kFieldCount] = {
    TextField(1, 2, 10, 'Y', 'P'),        // 1 date
    TextField(1, 69, 11, 'Y', 'P'),       // 2 time
    TextField(2, 17, 9, 'G', ' ', 'K'),   // 3 phrase number
    TextField(2, 40, 2, 'G'),             // 4 speed
    TextField(2, 54, 9, 'G'),             // 5 Thru
    TextField(2, 70, 9, 'G'),             // 6 Next
    TextField(3, 10, 40, 'G', ' ', 'K'),  // 7 phrase
    TextField(3, 70, 9, 'G'),             // 8 character set
    TextField(7, 2, 78, 'R'),             // 9..17 the display lines
    TextField(8, 2, 78, 'Y'),
    TextField(9, 2, 78, 'G'),
    TextField(10, 2, 78, 'B'),
    TextField(11, 2, 78, 'W'),
    TextField(12, 2, 78, 'C'),
    TextField(13, 2, 78, 'R'),
    TextField(14, 2, 78, 'G'),
    TextField(15, 2, 78, 'B'),
    TextField(23, 2, 77, 'W'),  // 18 prompt line
};

constexpr std::string_view kTitleRow =
    "                               TELVARIN                                         ";
constexpr std::string_view kLabelRow2 =
    " PHRASE NUMBER:                 SPEED:         Thru:           Next:            ";
// The screen image keeps "CHARACTER SET:" one column left of where the screen shows it, so a
// listing of the image has it at column 55 while the form shows it right before field 8.
constexpr std::string_view kLabelRow3Image =
    " PHRASE:                                              CHARACTER SET:            ";
constexpr std::string_view kLabelRow3Display =
    " PHRASE:                                               CHARACTER SET:           ";
constexpr std::string_view kKeyLine =
    " Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util  ";

constexpr forms::FormLine kLines[] = {
    {1, kTitleRow, kTitleRow},
    {2, kLabelRow2, kLabelRow2},
    {3, kLabelRow3Image, kLabelRow3Display},
    {24, kKeyLine, kKeyLine},
};

// Each index's key is its key field whole.
static_assert(kFields[kPhraseNumberField - 1].length == kNumberKeyLength &&
              kFields[kPhraseField - 1].length == kPhraseKeyLength);
static_assert(kFields[kFirstDisplayLineField - 1].length == kDisplayLineLength);

static_assert(kTitleRow.size() == 80 && kLabelRow2.size() == 80 && kLabelRow3Image.size() == 80 &&
              kLabelRow3Display.size() == 80 && kKeyLine.size() == 80);

}  // namespace

constexpr forms::FormTable kPhraseForm = {kFields, kLines, kMessageColumn, true};

// The field table is the record layout of phrase_form.h: the fields fill the record exactly.
static_assert(forms::RecordSizeOf(kPhraseForm) == kRecordSize);

}  // namespace phrase

/*
 * Moves a zoom from phrase to phrase. StartChain must run first: it fills ThruTarget, which later
 * decides whether the index walk or the Next field picks the successor. FetchNextPhrase reads the
 * chosen record over CurrentRecord, so the following step works from the fields of the phrase just
 * read. The text itself comes from the text source functions, which also find out when a file
 * phrase has ended.
 */
#include "phrase/chain.h"

#include <cstring>
#include <string>

#include "console/console.h"
#include "forms/speed.h"
#include "phrase/text_source.h"

namespace phrase {
namespace {

constexpr int kMessageColor = 4;  // red, as every message on row 25
constexpr int kMessageWidth = 78;
constexpr char kFirstPhrase[] = "000000001";
constexpr int32_t kSlowestRecordSpeed = 10;

void CopyField(forms::FormState& form, int to, int from) {
  forms::SetFieldText(form, to, FieldString(form, from));
}

void ReportMissingPhrase(forms::FormState& form) {
  std::string message = "Error Finding Phrase" + FieldString(form, kNextField);
  message.resize(kMessageWidth, ' ');
  console::TextColor(*form.con, kMessageColor);
  console::WriteAt(*form.con, 2, console::kRows, message);
}

}  // namespace

void StartChain(ZoomState& zoom, forms::FormState& form, PhraseFiles files) {
  // Only a plain phrase loses its own Next here, so without a Thru FetchNextPhrase looks up the
  // same number again and the phrase repeats.
  if (PhraseKindOf(form) == PhraseKind::kPlain) CopyField(form, kNextField, kPhraseNumberField);
  if (IsBlankText(FieldString(form, kNextField))) CopyField(form, kNextField, kPhraseNumberField);
  if (IsBlankText(FieldString(form, kNextField))) {
    forms::SetFieldText(form, kNextField, kFirstPhrase);
  }
  zoom.ThruTarget = FieldString(form, kThruField);
  if (!IsBlankText(zoom.ThruTarget)) {
    int32_t unused_number = 0;
    std::string unused_key;
    keyed::IndexStepPrev(files.kit, files.numbers, unused_number, unused_key);
  }
  zoom.StartNumber = FieldString(form, kPhraseNumberField);
}

int32_t RecordSpeed(forms::FormState& form) {
  uint8_t* speed = FieldChars(form, kSpeedField);
  if (speed[0] == ' ' && speed[1] == ' ') {
    speed[0] = '0';
    speed[1] = '1';
  }
  // A single digit ends up on the right: " 5" and "5 " both become "05".
  if (speed[0] == ' ') speed[0] = '0';
  if (speed[1] == ' ') {
    speed[1] = speed[0];
    speed[0] = '0';
  }
  int32_t value = 1;
  if (!forms::ParseWholeNumber(FieldString(form, kSpeedField), &value)) value = 1;
  if (value < 0) value = 0;
  // A speed of "99" comes back as 10, while the field keeps its two digits.
  if (value > kSlowestRecordSpeed) value = kSlowestRecordSpeed;
  return value;
}

bool FetchNextPhrase(ZoomState& zoom, forms::FormState& form, PhraseFiles files) {
  BlankZoomText(zoom);
  switch (PhraseKindOf(form)) {
    case PhraseKind::kSlash:
      GiveSlashText(zoom, form);
      return true;
    case PhraseKind::kFile:
      // At the file's end ReadPhraseLine closes it and blanks the quote that opens field 7, which
      // is why the kind is asked again below.
      ReadPhraseLine(zoom, form);
      // Still a file phrase: a line was read, or the file cannot be opened. Otherwise the
      // file has ended and the phrase has a successor.
      if (PhraseKindOf(form) == PhraseKind::kFile) return zoom.PhraseFileOpen;
      break;
    case PhraseKind::kPlain:
      break;
  }

  int32_t record_number = 0;
  if (IsBlankText(zoom.ThruTarget)) {
    std::string key = FieldString(form, kNextField);
    if (IsBlankText(key)) key = FieldString(form, kPhraseNumberField);
    keyed::IndexFindExact(files.kit, files.numbers, record_number, key);
  } else if (FieldString(form, kPhraseNumberField) == zoom.ThruTarget) {
    // The range has reached its last phrase: back to the start. StartNumber is the key
    // variable, so a start phrase that has gone leaves the next greater number in it.
    keyed::IndexFindExact(files.kit, files.numbers, record_number, zoom.StartNumber);
    if (!files.kit.StatusOk) return false;
  } else {
    std::string key;
    keyed::IndexStepNext(files.kit, files.numbers, record_number, key);
  }
  if (!files.kit.StatusOk) {
    ReportMissingPhrase(form);
    return false;
  }

  keyed::DataRead(files.kit, files.data, record_number, form.CurrentRecord);
  if (PhraseKindOf(form) == PhraseKind::kFile) {
    ReadPhraseLine(zoom, form);
  } else {
    GivePlainText(zoom, form);
  }
  // ReadPhraseLine returns before setting a length when the file cannot be opened, or is empty and
  // there is a successor to go to; the text is blank then, and this makes the length 0.
  SetZoomTextLen(zoom);
  zoom.ZoomSpeed = RecordSpeed(form);
  return true;
}

}  // namespace phrase

#include "tools/glyphfont/phrase_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

#include "forms/program.h"
#include "keyed/keyed.h"
#include "phrase/phrase_form.h"
#include "phrase/phrase_program.h"
#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/keyed_session.h"

namespace glyphfont {
namespace {

// A field of the phrase record: the offset of its length byte and its length, as TELVARIN's
// form lays them out.
struct Field {
  int offset;
  int length;
};
Field PhraseField(int field) {
  return {forms::FieldOffset(phrase::kPhraseForm, field),
          forms::FieldOf(phrase::kPhraseForm, field).length};
}
// The form's table is constant-initialised, so these are ready before any use.
const Field kDate = PhraseField(phrase::kDateField), kTime = PhraseField(phrase::kTimeField),
            kNumber = PhraseField(phrase::kPhraseNumberField),
            kSpeed = PhraseField(phrase::kSpeedField), kThru = PhraseField(phrase::kThruField),
            kNext = PhraseField(phrase::kNextField), kPhrase = PhraseField(phrase::kPhraseField),
            kSet = PhraseField(phrase::kCharacterSetField),
            kPrompt = PhraseField(phrase::kPromptField);
Field DisplayLine(int k) {
  return PhraseField(phrase::kFirstDisplayLineField + k - 1);
}

std::string FieldText(const uint8_t* record, Field field) {
  return std::string(reinterpret_cast<const char*>(record) + field.offset + 1, field.length);
}

void SetField(uint8_t* record, Field field, std::string_view text) {
  record[field.offset] = static_cast<uint8_t>(field.length);
  std::string padded(text.substr(0, field.length));
  padded.resize(field.length, ' ');
  std::copy(padded.begin(), padded.end(), record + field.offset + 1);
}

// Checks the three phrase files of the current directory: which exist, each of its kind.
bool CheckPhraseFiles(bool present[3], std::string* error) {
  const struct {
    const char* name;
    uint16_t size;
  } files[] = {{kPhraseData, kPhraseRecordSize},
               {kPhraseIndexByNumber, static_cast<uint16_t>(keyed::PageSize(kNumber.length))},
               {kPhraseIndexByText, static_cast<uint16_t>(keyed::PageSize(kPhrase.length))}};
  for (int i = 0; i < 3; ++i) {
    const HeaderCheck check = CheckHeader(files[i].name, files[i].size, error);
    if (check == HeaderCheck::kWrongKind) return false;
    present[i] = check == HeaderCheck::kFits;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> PhraseRecordOf(const PhraseEntry& entry, const console::DateTime& now) {
  std::vector<uint8_t> record(kPhraseRecordSize, 0);
  SetField(record.data(), kDate, forms::DateText(now));
  SetField(record.data(), kTime, forms::TimeText(now));
  SetField(record.data(), kNumber, entry.number);
  SetField(record.data(), kSpeed, entry.speed);
  SetField(record.data(), kThru, entry.thru);
  SetField(record.data(), kNext, entry.next);
  SetField(record.data(), kPhrase, entry.phrase);
  SetField(record.data(), kSet, entry.set_name);
  for (int k = 1; k <= phrase::kDisplayLineCount; ++k) SetField(record.data(), DisplayLine(k), "");
  SetField(record.data(), kPrompt, phrase::kPromptText);
  return record;
}

bool AddPhrases(std::string_view dir, const std::vector<PhraseEntry>& phrases,
                const console::DateTime& now, std::string* error) {
  KeyedSession session;
  if (!Enter(session, dir, error)) return false;
  bool exists[3];
  if (!CheckPhraseFiles(exists, error)) return false;
  if (!TakeProgramFiles(session, kPhraseData, "TELVARIN", error)) return false;
  const int present = exists[0] + exists[1] + exists[2];
  if (present != 0 && present != 3) {
    *error = "the phrase files in " + std::string(dir) +
             " are incomplete (only some of TELVARIN.DAT, TELVARIN.I3 and TELVARIN.I7 exist)";
    return false;
  }
  // Each number is looked up among those given before it, and below among those stored, so
  // loading grows with the phrases rather than with their square.
  std::vector<std::vector<uint8_t>> records;
  std::set<std::string> given;
  for (const PhraseEntry& entry : phrases) {
    records.push_back(PhraseRecordOf(entry, now));
    const std::string number = FieldText(records.back().data(), kNumber);
    if (!given.insert(number).second) {
      *error = "phrase number \"" + number + "\" is given twice; nothing was written";
      return false;
    }
  }
  keyed::Kit& kit = session.kit;
  keyed::DataFile data;
  keyed::IndexFile by_number, by_text;
  if (present == 3) {
    keyed::DataOpen(kit, data, kPhraseData, kPhraseRecordSize);
    keyed::IndexOpen(kit, by_number, kPhraseIndexByNumber, kNumber.length, true);
    keyed::IndexOpen(kit, by_text, kPhraseIndexByText, kPhrase.length, true);
    if (!StillRunning(session, "the phrase files", error)) return false;
    for (const auto& record : records) {
      std::string key = FieldText(record.data(), kNumber);
      int32_t found = 0;
      keyed::IndexFindExact(kit, by_number, found, key);
      if (kit.StatusOk) {
        *error = "phrase number \"" + FieldText(record.data(), kNumber) + "\" is in " +
                 std::string(dir) + " already; nothing was written";
        keyed::IndexClose(kit, by_number);
        keyed::IndexClose(kit, by_text);
        keyed::DataClose(kit, data);
        return false;
      }
    }
  } else {
    keyed::DataCreate(kit, data, kPhraseData, kPhraseRecordSize);
    if (!kit.StatusOk) {
      *error = std::string("cannot create ") + kPhraseData + " in " + std::string(dir);
      return false;
    }
    keyed::IndexCreate(kit, by_number, kPhraseIndexByNumber, kNumber.length, true);
    keyed::IndexCreate(kit, by_text, kPhraseIndexByText, kPhrase.length, true);
  }
  if (!StillRunning(session, "the phrase files", error)) return false;
  for (const auto& record : records) {
    int32_t record_number = 0;
    keyed::DataAppend(kit, data, record_number, record.data());
    std::string number_key = FieldText(record.data(), kNumber);
    keyed::IndexInsert(kit, by_number, record_number, number_key);
    std::string text_key = FieldText(record.data(), kPhrase);
    keyed::IndexInsert(kit, by_text, record_number, text_key);
    if (!StillRunning(session, "the phrase files", error)) return false;
  }
  keyed::DataFlush(kit, data);
  keyed::IndexFlush(kit, by_number);
  keyed::IndexFlush(kit, by_text);
  keyed::IndexClose(kit, by_number);
  keyed::IndexClose(kit, by_text);
  keyed::DataClose(kit, data);
  return StillRunning(session, "the phrase files", error);
}

bool ReadPhrases(std::string_view dir, std::vector<PhraseEntry>* phrases, std::string* error) {
  phrases->clear();
  KeyedSession session;
  if (!Enter(session, dir, error)) return false;
  bool present[3];
  if (!CheckPhraseFiles(present, error)) return false;
  if (!present[0] || !present[1]) {
    *error = "no phrase files in " + std::string(dir) + ": " +
             (present[0] ? kPhraseIndexByNumber : kPhraseData) + " is missing";
    return false;
  }
  keyed::Kit& kit = session.kit;
  keyed::DataFile data;
  keyed::IndexFile by_number;
  // Read-only: listing phrases writes nothing, and the files need not be the user's to write.
  keyed::DataOpen(kit, data, kPhraseData, kPhraseRecordSize, keyed::OpenMode::kReadOnly);
  keyed::IndexOpen(kit, by_number, kPhraseIndexByNumber, kNumber.length, true,
                   keyed::OpenMode::kReadOnly);
  if (!StillRunning(session, "the phrase files", error)) return false;
  if (!kit.StatusOk) {
    *error = "cannot open the phrase files in " + std::string(dir);
    return false;
  }
  const int32_t length = keyed::DataLength(kit, data);
  std::array<uint8_t, kPhraseRecordSize> record{};
  int32_t record_number = 0;
  std::string key;
  keyed::IndexStepNext(kit, by_number, record_number, key);
  bool sound = true;
  while (kit.StatusOk) {
    if (record_number < 1 || record_number >= length) {
      *error = std::string(kPhraseIndexByNumber) + " names record " +
               std::to_string(record_number) + ", which " + kPhraseData + " does not have";
      sound = false;
      break;
    }
    keyed::DataRead(kit, data, record_number, record.data());
    const uint8_t* bytes = record.data();
    phrases->push_back({FieldText(bytes, kNumber), FieldText(bytes, kPhrase),
                        FieldText(bytes, kSet), FieldText(bytes, kSpeed), FieldText(bytes, kThru),
                        FieldText(bytes, kNext)});
    keyed::IndexStepNext(kit, by_number, record_number, key);
  }
  if (!StillRunning(session, "the phrase files", error)) return false;
  keyed::IndexClose(kit, by_number);
  keyed::DataClose(kit, data);
  return sound && StillRunning(session, "the phrase files", error);
}

}  // namespace glyphfont

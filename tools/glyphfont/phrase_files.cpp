#include "tools/glyphfont/phrase_files.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "keyed/keyed.h"
#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/keyed_session.h"

namespace glyphfont {
namespace {

// Fields in record order: the offset of the length byte and the length.
struct Field {
  int offset;
  int length;
};
constexpr Field kDate{4, 10}, kTime{15, 11}, kNumber{27, 9}, kSpeed{37, 2}, kThru{40, 9},
    kNext{50, 9}, kPhrase{60, 40}, kSet{101, 9}, kPrompt{822, 77};
constexpr int kDisplayLines = 9;
constexpr Field DisplayLine(int k) {
  return {111 + 79 * (k - 1), 78};
}
constexpr char kPromptText[] = "Depress F1 To Enable ZOOM  - ESC to Exit";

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
  SetField(record.data(), kDate, DateText(now));
  SetField(record.data(), kTime, TimeText(now));
  SetField(record.data(), kNumber, entry.number);
  SetField(record.data(), kSpeed, entry.speed);
  SetField(record.data(), kThru, entry.thru);
  SetField(record.data(), kNext, entry.next);
  SetField(record.data(), kPhrase, entry.phrase);
  SetField(record.data(), kSet, entry.set_name);
  for (int k = 1; k <= kDisplayLines; ++k) SetField(record.data(), DisplayLine(k), "");
  SetField(record.data(), kPrompt, kPromptText);
  return record;
}

bool AddPhrases(std::string_view dir, const std::vector<PhraseEntry>& phrases,
                const console::DateTime& now, std::string* error) {
  KeyedSession session;
  if (!Enter(session, dir, error)) return false;
  bool exists[3];
  if (!CheckPhraseFiles(exists, error)) return false;
  if (!ApplyProgramLog(session, "TELVARIN.LOG", error)) return false;
  const int present = exists[0] + exists[1] + exists[2];
  if (present != 0 && present != 3) {
    *error = "the phrase files in " + std::string(dir) +
             " are incomplete (only some of TELVARIN.DAT, TELVARIN.I3 and TELVARIN.I7 exist)";
    return false;
  }
  std::vector<std::vector<uint8_t>> records;
  for (const PhraseEntry& entry : phrases) {
    records.push_back(PhraseRecordOf(entry, now));
    for (size_t i = 0; i + 1 < records.size(); ++i) {
      if (FieldText(records[i].data(), kNumber) == FieldText(records.back().data(), kNumber)) {
        *error = "phrase number \"" + FieldText(records.back().data(), kNumber) +
                 "\" is given twice; nothing was written";
        return false;
      }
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

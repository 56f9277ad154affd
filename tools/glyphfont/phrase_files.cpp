#include "tools/glyphfont/phrase_files.h"

#include <array>
#include <cstdint>

#include "keyed/keyed.h"
#include "tools/glyphfont/keyed_session.h"

namespace glyphfont {
namespace {

constexpr int kNumberOffset = 28;  // the characters, after the length byte
constexpr int kNumberLength = 9;
constexpr int kPhraseOffset = 61;
constexpr int kPhraseLength = 40;
constexpr int kSetOffset = 102;
constexpr int kSetLength = 9;

}  // namespace

bool ReadPhrases(std::string_view dir, std::vector<PhraseEntry>* phrases, std::string* error) {
  phrases->clear();
  KeyedSession session;
  if (!Enter(session, dir, error)) return false;
  const struct {
    const char* name;
    uint16_t size;
  } files[] = {{kPhraseData, kPhraseRecordSize},
               {kPhraseIndexByNumber, static_cast<uint16_t>(keyed::PageSize(kNumberLength))}};
  for (const auto& f : files) {
    switch (CheckHeader(f.name, f.size, error)) {
      case HeaderCheck::kAbsent:
        *error = "no phrase files in " + std::string(dir) + ": " + f.name + " is missing";
        return false;
      case HeaderCheck::kWrongKind:
        return false;
      case HeaderCheck::kFits:
        break;
    }
  }
  keyed::Kit& kit = session.kit;
  keyed::DataFile data;
  keyed::IndexFile by_number;
  keyed::DataOpen(kit, data, kPhraseData, kPhraseRecordSize);
  keyed::IndexOpen(kit, by_number, kPhraseIndexByNumber, kNumberLength, true);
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
    const char* bytes = reinterpret_cast<const char*>(record.data());
    phrases->push_back({std::string(bytes + kNumberOffset, kNumberLength),
                        std::string(bytes + kPhraseOffset, kPhraseLength),
                        std::string(bytes + kSetOffset, kSetLength)});
    keyed::IndexStepNext(kit, by_number, record_number, key);
  }
  if (!StillRunning(session, "the phrase files", error)) return false;
  keyed::IndexClose(kit, by_number);
  keyed::DataClose(kit, data);
  return sound && StillRunning(session, "the phrase files", error);
}

}  // namespace glyphfont

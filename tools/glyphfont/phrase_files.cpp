/*
 * Converts between phrase entries and fixed-layout records, and loads or lists those records
 * through the keyed files of one folder. Both directions enter a KeyedSession and check the file
 * headers before the keyed layer opens anything. Loading then takes the program's log, pulls
 * phrases one at a time from a supply, stores each in the data file and both indexes, and commits
 * once at the end. Listing walks the index by number read-only, without the log, and reads each
 * record it names.
 */
#include "tools/glyphfont/phrase_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

#include "forms/program.h"
#include "keyed/keyed.h"
#include "keyed/log.h"
#include "phrase/phrase_form.h"
#include "phrase/phrase_program.h"
#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/keyed_session.h"

namespace glyphfont {
namespace {

// A field of the phrase record: the offset of its length byte and its length, as TELVARIN's
// form lays them out.
struct Field {
  // Points at the length byte; the text starts one byte later, so a field takes length + 1 bytes
  // of the record.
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
// Lines count from 1: k = 1 gives kFirstDisplayLineField itself.
Field DisplayLine(int k) {
  return PhraseField(phrase::kFirstDisplayLineField + k - 1);
}

// Ignores the stored length byte and returns the full width, trailing blanks included, which is
// also the form the index keys need.
std::string FieldText(const uint8_t* record, Field field) {
  return std::string(reinterpret_cast<const char*>(record) + field.offset + 1, field.length);
}

// Overwrites the whole field, so nothing of an earlier text remains. With a length of 9, "7"
// becomes the byte 9, then "7" and eight blanks; a text of 12 characters loses its last 3.
void SetField(uint8_t* record, Field field, std::string_view text) {
  record[field.offset] = static_cast<uint8_t>(field.length);
  std::string padded(text.substr(0, field.length));
  padded.resize(field.length, ' ');
  std::copy(padded.begin(), padded.end(), record + field.offset + 1);
}

// Checks the three phrase files of the current directory: which exist, each of its kind.
bool CheckPhraseFiles(bool present[3], std::string* error) {
  // For an index the record size in the header is its page size, which follows from the key
  // length, so one header check serves all three files.
  const struct {
    const char* name;
    uint16_t size;
  } files[] = {{kPhraseData, kPhraseRecordSize},
               {kPhraseIndexByNumber, static_cast<uint16_t>(keyed::PageSize(kNumber.length))},
               {kPhraseIndexByText, static_cast<uint16_t>(keyed::PageSize(kPhrase.length))}};
  for (int i = 0; i < 3; ++i) {
    const HeaderCheck check = CheckHeader(files[i].name, files[i].size, error);
    // The entries of present from this file on are not set, so a caller may read the array only
    // after true.
    if (check == HeaderCheck::kWrongKind) return false;
    present[i] = check == HeaderCheck::kFits;
  }
  return true;
}

// The fields of `record` that come from the phrase's entry.
void SetEntryFields(uint8_t* record, const PhraseEntry& entry) {
  SetField(record, kNumber, entry.number);
  SetField(record, kSpeed, entry.speed);
  SetField(record, kThru, entry.thru);
  SetField(record, kNext, entry.next);
  SetField(record, kPhrase, entry.phrase);
  SetField(record, kSet, entry.set_name);
}

}  // namespace

std::vector<uint8_t> PhraseRecordOf(const PhraseEntry& entry, const console::DateTime& now) {
  std::vector<uint8_t> record(kPhraseRecordSize, 0);
  SetField(record.data(), kDate, forms::DateText(now));
  SetField(record.data(), kTime, forms::TimeText(now));
  SetEntryFields(record.data(), entry);
  // An empty text still sets the full length byte and fills the line with blanks.
  for (int k = 1; k <= phrase::kDisplayLineCount; ++k) SetField(record.data(), DisplayLine(k), "");
  SetField(record.data(), kPrompt, phrase::kPromptText);
  return record;
}

bool AddPhrases(std::string_view dir, const PhraseSupply& next, const console::DateTime& now,
                size_t* added, std::string* error) {
  *added = 0;
  // Declared before the data and index files, so it is destroyed after them.
  KeyedSession session;
  if (!Enter(session, dir, error)) return false;
  bool exists[3];
  if (!CheckPhraseFiles(exists, error)) return false;
  if (!TakeProgramFiles(session, {kPhraseData, kPhraseIndexByNumber, kPhraseIndexByText},
                        "TELVARIN", error))
    return false;
  const int present = exists[0] + exists[1] + exists[2];
  if (present != 0 && present != 3) {
    *error = "the phrase files in " + std::string(dir) +
             " are incomplete (only some of TELVARIN.DAT, TELVARIN.I3 and TELVARIN.I7 exist)";
    return false;
  }
  keyed::Kit& kit = session.kit;
  keyed::DataFile data;
  keyed::IndexFile by_number, by_text;
  // Only 0 or 3 gets this far, so one flag decides between opening all three files and making
  // them, and later whether a refusal removes them.
  const bool create = present == 0;
  if (!create) {
    keyed::DataOpen(kit, data, kPhraseData, kPhraseRecordSize);
    keyed::IndexOpen(kit, by_number, kPhraseIndexByNumber, kNumber.length, true);
    keyed::IndexOpen(kit, by_text, kPhraseIndexByText, kPhrase.length, true);
  } else {
    keyed::DataCreate(kit, data, kPhraseData, kPhraseRecordSize);
    // A status that is not OK is a failure without a halt, which StillRunning would not report.
    if (!kit.StatusOk) {
      *error = std::string("cannot create ") + kPhraseData + " in " + std::string(dir);
      return false;
    }
    keyed::IndexCreate(kit, by_number, kPhraseIndexByNumber, kNumber.length, true);
    keyed::IndexCreate(kit, by_text, kPhraseIndexByText, kPhrase.length, true);
    // The fresh files' headers are a command of their own, as the programs' first start makes
    // them: the load's records and pages then lie past the files' committed ends and go
    // straight to the files, once, not through the log as well.
    keyed::LogCommit(kit);
  }
  if (!StillRunning(session, "the phrase files", error)) return false;
  // For refusals once the files are open. The reason comes first, and a failure while giving up is
  // added after "; " instead of replacing it.
  const auto refuse = [&](const std::string& why) {
    std::string undone;
    *error = why;
    if (!GiveUpProgramFiles(session, data, {&by_number, &by_text}, create, &undone))
      *error += "; " + undone;
    return false;
  };
  // A number is looked up in the index by number, which holds those stored and those given
  // before it: one given before went to a slot past the old end or to a freed one filled now.
  const int32_t old_length = keyed::DataLength(kit, data);
  std::set<int32_t> filled;  // freed slots of the old records taken: at most the file's free count
  // Built once, so every record of the load carries the same date, time, display lines and prompt;
  // only the entry's six fields change from phrase to phrase.
  const std::vector<uint8_t> blank = PhraseRecordOf(PhraseEntry{}, now);
  std::vector<uint8_t> record;
  PhraseEntry entry;
  for (;;) {
    std::string why;
    const int got = next(&entry, &why);
    if (got < 0) return refuse(why);
    if (got == 0) break;
    record = blank;
    SetEntryFields(record.data(), entry);
    const std::string number = FieldText(record.data(), kNumber);
    // The lookup works on a copy, and key is set anew before the insert, so the messages and the
    // stored key keep the number whatever a call leaves in key.
    std::string key = number;
    int32_t found = 0;
    keyed::IndexFindExact(kit, by_number, found, key);
    // Tested before StatusOk, so that a fatal error is not taken for "number not found".
    if (!StillRunning(session, "the phrase files", error)) return false;
    if (kit.StatusOk) {
      // Tells this load's phrases from older ones. With old_length 10 the old records are 1 to 9:
      // a match at 12 was added by this load, a match at 4 only if the load itself filled freed
      // slot 4; otherwise the number was stored before.
      if (found >= old_length || filled.count(found))
        return refuse("phrase number \"" + number + "\" is given twice; nothing was written");
      return refuse("phrase number \"" + number + "\" is in " + std::string(dir) +
                    " already; nothing was written");
    }
    int32_t record_number = 0;
    keyed::DataAppend(kit, data, record_number, record.data());
    // The append chose a slot below the old end, so it reused a freed one; without this entry a
    // repeat of the number would be reported as stored already.
    if (record_number < old_length) filled.insert(record_number);
    key = number;
    keyed::IndexInsert(kit, by_number, record_number, key);
    // No lookup guards the text: two phrases may share it, and only the number has to be new.
    std::string text_key = FieldText(record.data(), kPhrase);
    keyed::IndexInsert(kit, by_text, record_number, text_key);
    if (!StillRunning(session, "the phrase files", error)) return false;
    // Counts before the commit, so the total holds only when the function returns true.
    ++*added;
  }
  keyed::FlushTogether(kit, data, {&by_number, &by_text});  // the load's one commit
  keyed::IndexClose(kit, by_number);
  keyed::IndexClose(kit, by_text);
  keyed::DataClose(kit, data);
  // The log is closed only after the files are, and not at all once the kit has halted.
  return StillRunning(session, "the phrase files", error) && EndProgramFiles(session, error);
}

bool AddPhrases(std::string_view dir, const std::vector<PhraseEntry>& phrases,
                const console::DateTime& now, std::string* error) {
  size_t at = 0, added = 0;
  // Reading from memory cannot fail, so this supply never answers -1 and leaves its error argument
  // unused.
  const PhraseSupply next = [&](PhraseEntry* entry, std::string*) {
    if (at == phrases.size()) return 0;
    *entry = phrases[at++];
    return 1;
  };
  return AddPhrases(dir, next, now, &added, error);
}

bool ReadPhrases(std::string_view dir, std::vector<PhraseEntry>* phrases, std::string* error) {
  phrases->clear();
  KeyedSession session;
  if (!Enter(session, dir, error)) return false;
  bool present[3];
  if (!CheckPhraseFiles(present, error)) return false;
  // The index by text is not needed for a listing: it may be absent, but one of the wrong kind has
  // already been refused above.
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
  // This step fetches the first entry and the one at the loop's end each later entry; a status
  // that is not OK ends the walk, so an empty index gives an empty list and true.
  keyed::IndexStepNext(kit, by_number, record_number, key);
  bool sound = true;
  while (kit.StatusOk) {
    // Record numbers run from 1 to length - 1: with a length of 10, both 0 and 10 are refused
    // before DataRead sees them.
    if (record_number < 1 || record_number >= length) {
      *error = std::string(kPhraseIndexByNumber) + " names record " +
               std::to_string(record_number) + ", which " + kPhraseData + " does not have";
      // Leaves the loop instead of returning, so that both files are still closed. The phrases
      // read so far stay in the list, so a caller must not use it after false.
      sound = false;
      break;
    }
    keyed::DataRead(kit, data, record_number, record.data());
    const uint8_t* bytes = record.data();
    // The values follow the member order of PhraseEntry, not the field order of the record, where
    // speed, thru and next come before the phrase text.
    phrases->push_back({FieldText(bytes, kNumber), FieldText(bytes, kPhrase),
                        FieldText(bytes, kSet), FieldText(bytes, kSpeed), FieldText(bytes, kThru),
                        FieldText(bytes, kNext)});
    keyed::IndexStepNext(kit, by_number, record_number, key);
  }
  // Checked before sound: after a halt its message replaces the one about the record number.
  if (!StillRunning(session, "the phrase files", error)) return false;
  keyed::IndexClose(kit, by_number);
  keyed::DataClose(kit, data);
  return sound && StillRunning(session, "the phrase files", error);
}

}  // namespace glyphfont

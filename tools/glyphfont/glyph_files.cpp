/*
 * Stores glyph pictures as fixed-size records in one data file, found through two indexes, and
 * reads them back into a font. The functions that touch files enter a KeyedSession for the folder
 * first, then check the file headers, and only then open anything. Calls on the session's kit
 * report through its StatusOk, while StillRunning tells a real failure from an ordinary miss or
 * the end of an index. A set name padded by SetNameOf, plus one character byte, forms the key that
 * writing and reading share.
 */
#include "tools/glyphfont/glyph_files.h"

#include <cstring>

#include "forms/program.h"
#include "keyed/keyed.h"
#include "keyed/log.h"
#include "records/glyph_record.h"
#include "tools/glyphfont/keyed_session.h"

namespace glyphfont {
namespace {

constexpr uint8_t kKeyLength = glyph::kGlyphKeyLength;
constexpr uint8_t kCharacterKeyLength = glyph::kCharacterKeyLength;
// A picture is a glyph record's grid.
static_assert(kRows == glyph::kGridRows && kColumns == glyph::kGridColumns);
constexpr uint16_t kKeyPageSize = keyed::PageSize(kKeyLength);
constexpr uint16_t kCharacterPageSize = keyed::PageSize(kCharacterKeyLength);

// Writes a field's characters at `offset` and their count into the length byte before them.
void PutField(uint8_t* record, int offset, std::string_view text) {
  // The count is one byte and sits just before the text, so `offset` must be at least 1 and the
  // text at most 255 bytes. Nothing is cut here: callers pass text that already fits the field.
  record[offset - 1] = static_cast<uint8_t>(text.size());
  std::memcpy(record + offset, text.data(), text.size());
}

struct OpenFiles {
  keyed::DataFile data;
  keyed::IndexFile by_key;
  keyed::IndexFile by_character;
};

// Checks the three files of the current directory: which exist (data, by key, by character),
// and that each that does is of its kind.
bool CheckGlyphFiles(bool present[3], std::string* error) {
  // `present` is filled in file order. A file of the wrong kind stops the loop with CheckHeader's
  // error, leaving the later entries unset, so callers must not read the array after false.
  const struct {
    const char* name;
    uint16_t size;
  } files[] = {{kGlyphData, kGlyphRecordSize},
               {kGlyphIndexByKey, kKeyPageSize},
               {kGlyphIndexByCharacter, kCharacterPageSize}};
  for (int i = 0; i < 3; ++i) {
    const HeaderCheck check = CheckHeader(files[i].name, files[i].size, error);
    if (check == HeaderCheck::kWrongKind) return false;
    present[i] = check == HeaderCheck::kFits;
  }
  return true;
}

// Opens the record file and "KESTOVA.I3" of a folder entered already, read-only (a user may
// read glyph files that are not theirs to write); both must exist.
bool OpenForReading(KeyedSession& session, std::string_view dir, OpenFiles* files,
                    std::string* error) {
  bool present[3];
  if (!CheckGlyphFiles(present, error)) return false;
  // The index by character is checked above but neither required nor opened, since reading goes by
  // the set key alone.
  if (!present[0] || !present[1]) {
    *error = "no glyph files in " + std::string(dir) + ": " +
             (present[0] ? kGlyphIndexByKey : kGlyphData) + " is missing";
    return false;
  }
  keyed::DataOpen(session.kit, files->data, kGlyphData, kGlyphRecordSize,
                  keyed::OpenMode::kReadOnly);
  if (!StillRunning(session, kGlyphData, error)) return false;
  if (!session.kit.StatusOk) {
    *error = std::string("cannot open ") + kGlyphData + " in " + std::string(dir);
    return false;
  }
  keyed::IndexOpen(session.kit, files->by_key, kGlyphIndexByKey, kKeyLength, true,
                   keyed::OpenMode::kReadOnly);
  if (!StillRunning(session, kGlyphIndexByKey, error)) return false;
  if (!session.kit.StatusOk) {
    *error = std::string("cannot open ") + kGlyphIndexByKey + " in " + std::string(dir);
    // The data file is open by now, so this failure has to close it; callers get either both files
    // open or an error.
    keyed::DataClose(session.kit, files->data);
    return false;
  }
  return true;
}

// Leaves `by_character` alone because OpenForReading never opens it; CompileGlyphs, which does,
// closes it separately.
void CloseAfterReading(KeyedSession& session, OpenFiles* files) {
  keyed::IndexClose(session.kit, files->by_key);
  keyed::DataClose(session.kit, files->data);
}

}  // namespace

// Pads the name with blanks to the full width, because keys are compared byte by byte: "ROMAN"
// becomes "ROMAN" and four blanks. Leading blanks are kept and count as part of the name. Length
// is measured in bytes, and `set_name` is untouched on failure.
bool SetNameOf(std::string_view given, std::string* set_name, std::string* error) {
  if (given.find_first_not_of(' ') == std::string_view::npos) {
    *error = "the character-set name is empty";
    return false;
  }
  if (given.size() > static_cast<size_t>(kSetNameLength)) {
    *error = "the character-set name \"" + std::string(given) + "\" is longer than 9 characters";
    return false;
  }
  *set_name = std::string(given);
  set_name->resize(kSetNameLength, ' ');
  return true;
}

std::array<uint8_t, kGlyphRecordSize> GlyphRecordOf(std::string_view set_name, uint8_t character,
                                                    const Picture& picture,
                                                    const console::DateTime& now) {
  // Starts zeroed, so bytes that no field covers are the same in every record.
  std::array<uint8_t, kGlyphRecordSize> record{};
  PutField(record.data(), glyph::kDateOffset, forms::DateText(now).substr(0, glyph::kDateLength));
  PutField(record.data(), glyph::kTimeOffset, forms::TimeText(now).substr(0, glyph::kTimeLength));
  PutField(record.data(), glyph::kCharacterSetOffset, set_name.substr(0, kSetNameLength));
  PutField(record.data(), glyph::kCharacterOffset, std::string(1, static_cast<char>(character)));
  for (int r = 0; r < kRows; ++r) {
    // Rows and columns of the grid count from 1. A whole row goes in as one run from its first
    // column, with its length byte just before that column.
    PutField(record.data(), glyph::CellOffset(r + 1, 1), picture.rows[r]);
  }
  return record;
}

// Takes kColumns bytes for every row without consulting the length byte, so the rows always come
// back at full width.
Picture PictureOfRecord(const uint8_t* record) {
  Picture picture;
  for (int r = 0; r < kRows; ++r) {
    picture.rows[r].assign(reinterpret_cast<const char*>(record + glyph::CellOffset(r + 1, 1)),
                           kColumns);
  }
  return picture;
}

bool CompileGlyphs(std::string_view dir, std::string_view set_name, const GlyphFont& font,
                   const console::DateTime& now, CompileReport* report, std::string* error) {
  *report = CompileReport{};
  KeyedSession session;
  if (!Enter(session, dir, error)) return false;
  bool exists[3];
  if (!CheckGlyphFiles(exists, error)) return false;
  if (!TakeProgramFiles(session, {kGlyphData, kGlyphIndexByKey, kGlyphIndexByCharacter}, "KESTOVA",
                        error))
    return false;
  // Counts the files found: 0 means create all three, 3 means add to them. With 1 or 2, say the
  // data file without an index, adding would leave records that one index cannot find, so the
  // compile is refused.
  const int present = exists[0] + exists[1] + exists[2];
  if (present != 0 && present != 3) {
    *error = "the glyph files in " + std::string(dir) +
             " are incomplete (only some of KESTOVA.DAT, KESTOVA.I3 and KESTOVA.I4 exist)";
    return false;
  }
  OpenFiles files;
  keyed::Kit& kit = session.kit;
  const std::string set(set_name);
  if (present == 3) {
    keyed::DataOpen(kit, files.data, kGlyphData, kGlyphRecordSize);
    keyed::IndexOpen(kit, files.by_key, kGlyphIndexByKey, kKeyLength, true);
    keyed::IndexOpen(kit, files.by_character, kGlyphIndexByCharacter, kCharacterKeyLength, true);
    if (!StillRunning(session, "the glyph files", error)) return false;
    // Every key is looked up before anything is written, so a refused compile changes nothing.
    for (const auto& [character, picture] : font.glyphs) {
      std::string key = set + static_cast<char>(character);
      int32_t record_number = 0;
      keyed::IndexFindExact(kit, files.by_key, record_number, key);
      if (kit.StatusOk) report->duplicates.push_back(character);
    }
    std::string blank_key = set + ' ';
    int32_t blank_record = 0;
    keyed::IndexFindExact(kit, files.by_key, blank_record, blank_key);
    // Saved at once because later calls report through the same StatusOk. A false here only means
    // the set has no blank yet.
    const bool had_blank = kit.StatusOk;
    if (!StillRunning(session, kGlyphIndexByKey, error)) return false;
    // The duplicates stay in the report for the caller. Their message is set last, so a failure
    // while closing is reported in its place.
    if (!report->duplicates.empty()) {
      CloseAfterReading(session, &files);
      keyed::IndexClose(kit, files.by_character);
      if (!StillRunning(session, "the glyph files", error) || !EndProgramFiles(session, error))
        return false;
      *error = std::to_string(report->duplicates.size()) + " glyph(s) of set \"" + set +
               "\" are in the glyph files already; nothing was written";
      return false;
    }
    // The blank may come from the files or from this font; either is enough.
    report->set_has_blank = had_blank || font.glyphs.count(' ');
  } else {
    keyed::DataCreate(kit, files.data, kGlyphData, kGlyphRecordSize);
    if (!kit.StatusOk) {
      *error = std::string("cannot create ") + kGlyphData + " in " + std::string(dir);
      return false;
    }
    keyed::IndexCreate(kit, files.by_key, kGlyphIndexByKey, kKeyLength, true);
    keyed::IndexCreate(kit, files.by_character, kGlyphIndexByCharacter, kCharacterKeyLength, true);
    if (!StillRunning(session, "the glyph files", error)) return false;
    report->created = true;
    report->set_has_blank = font.glyphs.count(' ') > 0;
  }
  for (const auto& [character, picture] : font.glyphs) {
    const auto record = GlyphRecordOf(set, character, picture, now);
    int32_t record_number = 0;
    // The append must come first: it yields the record number that both index entries store.
    keyed::DataAppend(kit, files.data, record_number, record.data());
    std::string key = set + static_cast<char>(character);
    keyed::IndexInsert(kit, files.by_key, record_number, key);
    // This key has no set name, so an 'A' in two different sets gives the same one-byte key twice.
    std::string character_key(1, static_cast<char>(character));
    keyed::IndexInsert(kit, files.by_character, record_number, character_key);
    if (!StillRunning(session, "the glyph files", error)) return false;
    // Counted before the flush, so the number describes the files only when the function returns
    // true.
    ++report->added;
  }
  // The compile is one command of KESTOVA's log: its glyphs reach the files together or not
  // at all.
  keyed::FlushTogether(kit, files.data, {&files.by_key, &files.by_character});
  keyed::IndexClose(kit, files.by_key);
  keyed::IndexClose(kit, files.by_character);
  keyed::DataClose(kit, files.data);
  return StillRunning(session, "the glyph files", error) && EndProgramFiles(session, error);
}

bool ReadCharacterSet(std::string_view dir, std::string_view set_name, GlyphFont* font,
                      std::string* error) {
  font->glyphs.clear();
  KeyedSession session;
  if (!Enter(session, dir, error)) return false;
  OpenFiles files;
  if (!OpenForReading(session, dir, &files, error)) return false;
  keyed::Kit& kit = session.kit;
  const std::string set(set_name);
  std::string key = set;  // a proper prefix sorts before every key of the set
  int32_t record_number = 0;
  // Lands on the first key not below the prefix. If the set has no glyphs, that is a key of a
  // later set or none, the loop does not run, and the empty font becomes the error below.
  keyed::IndexFindAtLeast(kit, files.by_key, record_number, key);
  std::array<uint8_t, kGlyphRecordSize> record{};
  const int32_t length = keyed::DataLength(kit, files.data);
  // The size test also guarantees that the character byte read at kSetNameLength exists.
  while (kit.StatusOk && key.size() == kKeyLength && key.compare(0, kSetNameLength, set) == 0) {
    // Valid record numbers run from 1 to length - 1: with a length of 5, records 1 to 4 are
    // accepted. The check comes before the read so that a damaged index entry is reported by
    // number.
    if (record_number < 1 || record_number >= length) {
      *error = std::string(kGlyphIndexByKey) + " names record " + std::to_string(record_number) +
               ", which " + kGlyphData + " does not have";
      CloseAfterReading(session, &files);
      return false;
    }
    const uint8_t character = static_cast<uint8_t>(key[kSetNameLength]);
    if (!font->glyphs.count(character)) {  // the first of equal keys is the one the zoom finds
      keyed::DataRead(kit, files.data, record_number, record.data());
      font->glyphs[character] = PictureOfRecord(record.data());
    }
    keyed::IndexStepNext(kit, files.by_key, record_number, key);
  }
  if (!StillRunning(session, "the glyph files", error)) return false;
  CloseAfterReading(session, &files);
  if (!StillRunning(session, "the glyph files", error)) return false;
  if (font->glyphs.empty()) {
    *error = "no glyph of character set \"" + set + "\" in " + std::string(dir);
    return false;
  }
  return true;
}

// Lists the keys in index order, with equal keys repeated. Unlike ReadCharacterSet, finding none
// is no error.
bool ReadGlyphKeys(std::string_view dir, std::vector<std::string>* keys, std::string* error) {
  keys->clear();
  KeyedSession session;
  if (!Enter(session, dir, error)) return false;
  OpenFiles files;
  if (!OpenForReading(session, dir, &files, error)) return false;
  keyed::Kit& kit = session.kit;
  int32_t record_number = 0;
  std::string key;
  // No search comes before this step: the walk relies on a newly opened index starting at its
  // first key.
  keyed::IndexStepNext(kit, files.by_key, record_number, key);
  while (kit.StatusOk) {
    keys->push_back(key);
    keyed::IndexStepNext(kit, files.by_key, record_number, key);
  }
  if (!StillRunning(session, kGlyphIndexByKey, error)) return false;
  CloseAfterReading(session, &files);
  return StillRunning(session, "the glyph files", error);
}

}  // namespace glyphfont

/*
 * Builds the world a zoom test runs in and turns the zoom's state back into plain strings that a
 * test can compare. Set-up moves the process into a temporary folder, so the bare file names used
 * here and in the tests land there, and tear-down leaves that folder and deletes it. Phrases
 * travel as raw records made by one function: they are either stored on disk with an index entry
 * or copied straight into the form, and the two may differ on purpose. The fetch helpers then step
 * the chain from whatever state the form, the files and the zoom are in, so a second call carries
 * on where the first stopped.
 */
#include "tests/phrase/zoom_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "forms/fatal_report.h"
#include "phrase/text_source.h"

namespace zoom_test {
namespace {

// A glyph record of "KESTOVA.DAT", 183 bytes:
//   | 0  | 4  | prefix       | 27 | 1 + 9 | character set | 39 + 16(r-1) | 1 + 15 | grid row r |
//   | 4  | 11 | date         | 37 | 1 + 1 | character     |              |        |            |
//   | 15 | 12 | time         |    |       |               |              |        |            |
constexpr int kGlyphRecordSize = 183;
constexpr int kCharacterSetAt = 28;
constexpr int kCharacterAt = 38;
// The first of the 15 cells, one past the row's length byte. Row 1 gives 40 and row 9 gives 168,
// whose cells end at 182, the last byte of the record.
constexpr int GridRowAt(int row) {
  return 40 + 16 * (row - 1);
}

// Cuts as well as pads: a text longer than the field loses its end, so copies of `length` bytes
// from the result stay in bounds.
std::string Padded(std::string text, int length) {
  text.resize(length, ' ');
  return text;
}

}  // namespace

std::string Number(const std::string& digits) {
  return Padded(digits, 9);
}

GlyphPicture PictureOfH() {
  GlyphPicture rows;
  // The cast keeps the row digit a character, since '1' + r alone is an int. Two marks and 13
  // letters fill the 15 cells exactly.
  for (int r = 0; r < 9; ++r) rows[r] = std::string("H") + char('1' + r) + "abcdefghijklm";
  return rows;
}

GlyphPicture PictureOfI() {
  GlyphPicture rows;
  for (int r = 0; r < 9; ++r) rows[r] = std::string("I") + char('1' + r) + "nopqrstuvwxyz";
  return rows;
}

GlyphPicture BlankPicture() {
  GlyphPicture rows;
  rows.fill(std::string(15, ' '));
  return rows;
}

void ZoomFixture::SetUp() {
  old_dir_ = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "zoom_test_XXXXXX").string();
  // mkdtemp replaces the X's in place, so the folder's real name is in `pattern` only after this
  // call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  std::filesystem::current_path(dir_);

  // The console comes first, because the kit's fatal report and the form are both tied to it.
  console::MemoryStart(con, console::DateTime{});
  keyed::KitInit(kit, forms::FatalReportOn(con));
  forms::FormInit(form, phrase::kPhraseForm, con);
  forms::PaintForm(form);
  keyed::DataCreate(kit, data, "TELVARIN.DAT", phrase::kRecordSize);
  keyed::IndexCreate(kit, numbers, "TELVARIN.I3", 9, true);
  ASSERT_TRUE(kit.StatusOk);
}

void ZoomFixture::TearDown() {
  phrase::ClosePhraseFile(zoom);
  // A test that provokes a fatal error leaves the kit halted, and then the two files are not
  // closed through it.
  if (!kit.halted) {
    keyed::DataClose(kit, data);
    keyed::IndexClose(kit, numbers);
  }
  keyed::KitRelease(kit);
  // Step out before deleting, so the process is not left in a folder that no longer exists.
  std::filesystem::current_path(old_dir_);
  std::filesystem::remove_all(dir_);
}

std::array<uint8_t, phrase::kRecordSize> ZoomFixture::Record(const Phrase& phrase) {
  std::array<uint8_t, phrase::kRecordSize> record;
  record.fill(0);
  // Stores a field as a length byte followed by its blank-padded text. The length is the field's
  // full one: number "1" becomes the byte 9, then "1" and eight blanks.
  const auto set = [&](int field, const std::string& text) {
    const int length = forms::FieldOf(phrase::kPhraseForm, field).length;
    const int at = forms::FieldOffset(phrase::kPhraseForm, field);
    record[at] = static_cast<uint8_t>(length);
    const std::string padded = Padded(text, length);
    std::memcpy(&record[at + 1], padded.data(), length);
  };
  set(phrase::kDateField, "01-01-1994");
  set(phrase::kTimeField, "00:00:00.00");
  set(phrase::kPhraseNumberField, phrase.number);
  set(phrase::kSpeedField, phrase.speed);
  set(phrase::kThruField, phrase.thru);
  set(phrase::kNextField, phrase.next);
  set(phrase::kPhraseField, phrase.text);
  set(phrase::kCharacterSetField, phrase.charset);
  for (int k = 0; k < 9; ++k) set(phrase::kFirstDisplayLineField + k, phrase.lines[k]);
  set(phrase::kPromptField, "Depress F1 To Enable ZOOM  - ESC to Exit");
  return record;
}

int32_t ZoomFixture::AddPhrase(const Phrase& phrase) {
  const auto record = Record(phrase);
  int32_t number = 0;
  // The append supplies the record number that the index entry below must carry, so it has to come
  // first. Tests add the same phrase number repeatedly and still expect a good status.
  keyed::DataAppend(kit, data, number, record.data());
  std::string key = Padded(phrase.number, 9);
  keyed::IndexInsert(kit, numbers, number, key);
  keyed::DataFlush(kit, data);
  keyed::IndexFlush(kit, numbers);
  EXPECT_TRUE(kit.StatusOk);
  return number;
}

void ZoomFixture::PutOnForm(const Phrase& phrase) {
  const auto record = Record(phrase);
  // Neither the files nor the index position is touched, so a test can show a speed or Next on the
  // form that differs from the stored record.
  std::memcpy(form.CurrentRecord, record.data(), record.size());
}

void ZoomFixture::PositionOn(const std::string& number) {
  int32_t record_number = 0;
  std::string key = Padded(number, 9);
  keyed::IndexFindExact(kit, numbers, record_number, key);
  ASSERT_TRUE(kit.StatusOk) << number;
}

void WriteGlyphFiles(keyed::Kit& kit, const std::string& charset,
                     const std::map<char, GlyphPicture>& glyphs) {
  keyed::DataFile glyph_data;
  keyed::IndexFile by_glyph;
  keyed::IndexFile by_character;
  keyed::DataCreate(kit, glyph_data, "KESTOVA.DAT", kGlyphRecordSize);
  keyed::IndexCreate(kit, by_glyph, "KESTOVA.I3", 10, true);
  keyed::IndexCreate(kit, by_character, "KESTOVA.I4", 1, true);
  // The map runs in character order, which fixes the record numbers: with blank, H and I, H is
  // record 2.
  for (const auto& [character, picture] : glyphs) {
    std::array<uint8_t, kGlyphRecordSize> record;
    record.fill(' ');
    const std::string set = Padded(charset, 9);
    std::memcpy(&record[kCharacterSetAt], set.data(), 9);
    record[kCharacterAt] = static_cast<uint8_t>(character);
    for (int r = 1; r <= 9; ++r) {
      std::memcpy(&record[GridRowAt(r)], Padded(picture[r - 1], 15).data(), 15);
    }
    int32_t number = 0;
    keyed::DataAppend(kit, glyph_data, number, record.data());
    // Nine padded characters of set name plus the glyph's character make the 10-character key,
    // such as "SET      H".
    std::string glyph_key = set + character;
    std::string character_key(1, character);
    keyed::IndexInsert(kit, by_glyph, number, glyph_key);
    keyed::IndexInsert(kit, by_character, number, character_key);
  }
  keyed::DataClose(kit, glyph_data);
  keyed::IndexClose(kit, by_glyph);
  keyed::IndexClose(kit, by_character);
  ASSERT_TRUE(kit.StatusOk);
}

void ZoomFixture::WriteFile(const std::string& name, const std::string& bytes) {
  // Binary mode keeps CR, LF and Ctrl-Z as given. The temporary stream closes at the end of the
  // statement, so the bytes can be read back at once.
  std::ofstream(name, std::ios::binary) << bytes;
}

std::vector<ZoomFixture::Step> ZoomFixture::Fetch(int steps) {
  std::vector<Step> seen;
  for (int i = 0; i < steps; ++i) {
    const bool found = phrase::FetchNextPhrase(zoom, form, Files());
    std::string number = Field(phrase::kPhraseNumberField);
    while (!number.empty() && number.back() == ' ') number.pop_back();
    // The text starts at position 1, as position 0 holds the length.
    const std::string text(reinterpret_cast<const char*>(&zoom.ZoomText[1]), zoom.ZoomTextLen);
    seen.push_back({found, number, text, zoom.ZoomSpeed});
  }
  return seen;
}

std::vector<std::string> ZoomFixture::FetchNumbers(int steps) {
  std::vector<std::string> numbers_seen;
  for (const Step& step : Fetch(steps)) numbers_seen.push_back(step.found ? step.number : "-");
  return numbers_seen;
}

std::vector<std::string> ZoomFixture::FetchTexts(int steps) {
  std::vector<std::string> texts;
  for (const Step& step : Fetch(steps)) texts.push_back(step.text);
  return texts;
}

std::string ZoomFixture::Field(int field) const {
  return phrase::FieldString(form, field);
}

}  // namespace zoom_test

// A fresh TELVARIN for the zoom's tests, in a folder of its own: the in-memory console, the
// keyed-file kit, the phrase form painted, "TELVARIN.DAT" and "TELVARIN.I3" created empty, and
// helpers that store phrases and write KESTOVA's glyph files straight through keyed/.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "forms/form.h"
#include "keyed/keyed.h"
#include "phrase/chain.h"
#include "phrase/phrase_form.h"
#include "phrase/zoom_state.h"

namespace zoom_test {

// A phrase record as the form stores it: every field full length, blank-padded.
struct Phrase {
  std::string number = "";
  std::string speed = "00";
  std::string thru = "";
  std::string next = "";
  std::string text = "";
  std::string charset = "SET";
  std::array<std::string, 9> lines = {};  // the stored display lines
};

// Nine rows of 15 cells.
using GlyphPicture = std::array<std::string, 9>;

// Glyphs whose every cell tells which glyph, row and column it is: H rows "H<r>abcdefghijklm",
// I rows "I<r>nopqrstuvwxyz", and the blank glyph all blanks.
GlyphPicture PictureOfH();
GlyphPicture PictureOfI();
GlyphPicture BlankPicture();

// Writes "KESTOVA.DAT", "KESTOVA.I3" and "KESTOVA.I4" in the current folder, holding these
// glyphs of one set, through `kit` (initialised); the files are closed again.
void WriteGlyphFiles(keyed::Kit& kit, const std::string& charset,
                     const std::map<char, GlyphPicture>& glyphs);

class ZoomFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  phrase::PhraseFiles Files() { return {kit, data, numbers}; }

  // The phrase as a 900-byte record.
  static std::array<uint8_t, phrase::kRecordSize> Record(const Phrase& phrase);
  // Appends the phrase to "TELVARIN.DAT" and enters its number in "TELVARIN.I3" (which clears
  // the index position, as an Add does). Returns its record number.
  int32_t AddPhrase(const Phrase& phrase);
  // The form holds the phrase as it would after a Get: CurrentRecord is its record.
  void PutOnForm(const Phrase& phrase);
  // Looks the number up in "TELVARIN.I3", leaving the index position on it as a Get does.
  void PositionOn(const std::string& number);
  void WriteGlyphs(const std::string& charset, const std::map<char, GlyphPicture>& glyphs) {
    WriteGlyphFiles(kit, charset, glyphs);
  }
  // A text file in the test's folder.
  void WriteFile(const std::string& name, const std::string& bytes);

  // What one FetchNextPhrase gave: whether it found its phrase, the phrase number then in
  // CurrentRecord (trailing blanks cut), ZoomText up to ZoomTextLen, and ZoomSpeed.
  struct Step {
    bool found;
    std::string number = "";
    std::string text = "";
    int32_t speed;
  };
  std::vector<Step> Fetch(int steps);
  // The phrase numbers (or "-" where no phrase was found) and the texts of `steps` steps.
  std::vector<std::string> FetchNumbers(int steps);
  std::vector<std::string> FetchTexts(int steps);

  std::string Field(int field) const;  // of CurrentRecord, full length
  std::string Row(int row) const { return console::RowText(con, row); }

  console::Console con;
  keyed::Kit kit;
  forms::FormState form;
  keyed::DataFile data;
  keyed::IndexFile numbers;
  phrase::ZoomState zoom;

 private:
  std::filesystem::path old_dir_;
  std::filesystem::path dir_;
};

// A 9-character phrase number typed at the start of its field.
std::string Number(const std::string& digits);

}  // namespace zoom_test

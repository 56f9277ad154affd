// KESTOVA sessions in-process: the form engine's session fixture bound to KESTOVA's table and
// commands, and the typing of a glyph onto the form as a user does it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "glyph/glyph_form.h"
#include "glyph/kestova.h"
#include "records/glyph_record.h"
#include "tests/forms/session_fixture.h"
#include "tools/keycheck/check.h"

namespace glyph_test {

inline std::string Padded(std::string_view text, size_t length) {
  std::string padded(text);
  padded.resize(length, ' ');
  return padded;
}

// The 10-character GlyphKey of a set and a character.
inline std::string KeyOf(std::string_view set, char character) {
  return Padded(set, glyph::kCharacterSetLength) + character;
}

struct Kestova : forms_test::Session {
  explicit Kestova(const console::DateTime& start = forms_test::kSessionStart)
      : Session(glyph::kKestova, start) {
    glyph::KestovaInit(*program, con);
  }
  void Restart(const console::DateTime& start = forms_test::kSessionStart) {
    Session::Restart(start);
    glyph::KestovaInit(*program, con);
  }

  // Goes to the start of CHARACTER SET and types the set (9 characters, blanks included), the
  // character and the given picture rows (each 15 characters); typing the last character of a
  // field moves on to the next, so the cursor ends on the field after the last one typed.
  void TypeGlyph(std::string_view set, char character,
                 std::initializer_list<std::string_view> rows = {}) {
    Key(console::Ext(console::kScanHome));
    Type(Padded(set, glyph::kCharacterSetLength));
    Type(std::string(1, character));
    for (std::string_view row : rows) Type(Padded(row, glyph::kGridColumns));
  }
  // Puts the cursor on CHARACTER (Home, then Tab).
  void ToCharacter() { Keys({console::Ext(console::kScanHome), console::kTab}); }

  // Types a glyph and adds it with F6, the cursor on the picture (or on CHARACTER); the
  // message of the pass.
  std::string Add(std::string_view set, char character,
                  std::initializer_list<std::string_view> rows = {}, bool on_character = false) {
    TypeGlyph(set, character, rows);
    if (on_character) ToCharacter();
    Pass({console::F(6)});
    return Message();
  }

  // GlyphKey of the current record: what the form shows next.
  std::string Current() const {
    return RecordField(glyph::kCharacterSetField) + RecordField(glyph::kCharacterField);
  }

  std::vector<std::string> Check() const {
    return keycheck::CheckProgramFiles(folder.path().string(), keycheck::Program::kKestova);
  }
};

}  // namespace glyph_test

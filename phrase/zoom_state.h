// The state of TELVARIN's zoom: the text of the current step, the run's flags, the chain's two
// phrase numbers, the open phrase file and the glyph files with their record buffer. One value
// of `ZoomState` lives in TELVARIN's program state for the whole run; every zoom operation works
// on it together with the form state (`CurrentRecord` is the phrase the run is on).
//
// The fields of the phrase record the zoom works on are those of phrase/phrase_form.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "forms/form.h"
#include "keyed/keyed.h"
#include "phrase/phrase_form.h"
#include "records/glyph_record.h"

namespace phrase {

constexpr int kZoomTextSize = 255;                     // character positions of `ZoomText`
constexpr int kFileMessageWidth = 78;                  // `FileMessage` when a file cannot be opened
constexpr int kPhraseNumberLength = 9;                 // fields 3, 5 and 6, compared as texts
constexpr int kGlyphRecordBytes = glyph::kRecordSize;  // a record of "KESTOVA.DAT"

constexpr int kDisplayLineLength = 78;  // characters of each of the nine display lines

// kWaiting: a zoom from the shell has no line to show yet and waits a while for a key.
enum class ZoomEvent { kPhraseFetched, kScrolled, kWaiting };

struct ZoomState {
  // A length-prefixed string: [0] is its length byte, [1..255] its characters. The drawing reads
  // positions 1..ZoomTextLen + 1 and never the length byte.
  std::array<uint8_t, kZoomTextSize + 1> ZoomText = {};
  int ZoomTextLen = 0;          // position of the last non-blank character of ZoomText, 0..255
  int32_t ZoomSpeed = 0;        // each scroll step waits ZoomSpeed x 50 ms
  bool ZoomAbort = false;       // a phrase file could not be opened: the run stops at its next test
  bool PhraseFileOpen = false;  // `PhraseFile` is open
  std::string FileMessage;      // kept for the message line: "<name, 40> File Not Found"
  std::string ThruTarget = std::string(kPhraseNumberLength, ' ');   // blank: link mode
  std::string StartNumber = std::string(kPhraseNumberLength, ' ');  // where a range returns
  std::FILE* PhraseFile = nullptr;  // the file of a file phrase, owned while PhraseFileOpen

  // The glyph files of KESTOVA, open read-only for the time of one zoom.
  keyed::DataFile GlyphData;        // "KESTOVA.DAT"
  keyed::IndexFile GlyphIndex;      // "KESTOVA.I3", by `GlyphKey`
  keyed::IndexFile CharacterIndex;  // "KESTOVA.I4", opened and closed only
  std::string GlyphSet;             // the character set the open glyph files were found for
  std::array<uint8_t, kGlyphRecordBytes> GlyphRecord = {};  // the glyph read last

  // Observation of a run for tests and the README's pictures (tools/screen_svg): called after
  // each step's FetchNextPhrase and after each ScrollStep has painted (and, from the shell,
  // before each wait for a line). Empty in the program; a test may read the state or script a
  // key.
  std::function<void(ZoomEvent)> ObserveForTests;
};

// --- Fields of CurrentRecord -----------------------------------------------------------------

// The characters of a field of CurrentRecord (its full length; the length byte before them).
uint8_t* FieldChars(forms::FormState& form, int field);
const uint8_t* FieldChars(const forms::FormState& form, int field);
int FieldLength(const forms::FormState& form, int field);
// The field's characters as a text of its full length.
std::string FieldString(const forms::FormState& form, int field);
// Whether `text` is made of blanks (character 32) only; an empty text is blank.
bool IsBlankText(std::string_view text);

}  // namespace phrase

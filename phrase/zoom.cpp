#include "phrase/zoom.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/console.h"
#include "forms/speed.h"
#include "phrase/glyph_search.h"
#include "phrase/text_source.h"
#include "records/glyph_record.h"

namespace phrase {
namespace {

using glyph::kCharacterKeyLength;
using glyph::kGlyphKeyLength;
constexpr int kBlankColumnsAfterCharacter = 4;
constexpr int kBlankColumnsAfterText = 8;
constexpr int kEntryPosition = 77;  // where each new glyph column enters a display line

constexpr int kMessageColor = 4;  // red
constexpr int kMessageWidth = 78;
constexpr char kSpeedNotNumeric[] = "Error In Speed - Must Be Numeric";
constexpr char kGlyphNotFound[] = "Error Finding Letter";

// A key waiting, or the program ended under the run (a fatal error of the keyed-file layer).
bool KeyWaiting(console::Console& con) {
  return con.ended || console::KeyPressed(con);
}

bool ZoomTextBlank(const ZoomState& zoom) {
  return std::all_of(zoom.ZoomText.begin() + 1, zoom.ZoomText.end(),
                     [](uint8_t c) { return c == ' '; });
}

void WriteMessageAt2(console::Console& con, std::string text) {
  text.resize(kMessageWidth, ' ');
  console::TextColor(con, kMessageColor);
  console::WriteAt(con, 2, console::kRows, text);
}

ZoomEnding EndRun(ZoomState& zoom, forms::FormState& form, ZoomEnding ending,
                  const std::string& glyph_key) {
  ClosePhraseFile(zoom);
  if (ending == ZoomEnding::kGlyphMissing) {
    ReportGlyphMissing(form, glyph_key);
    return ending;
  }
  forms::PaintForm(form);
  if (ending == ZoomEnding::kGroupCheck) {
    if (zoom.ZoomAbort) form.MessageLine = zoom.FileMessage;
    WriteMessageAt2(*form.con, form.MessageLine);
  }
  std::memcpy(form.CurrentRecord, form.ShownRecord, form.RecordSize);
  return ending;
}

// Feeds glyph column `column` of the glyph record into the entry position of the lines.
void EnterGlyphColumn(ZoomState& zoom, forms::FormState& form, int column) {
  for (int row = 1; row <= glyph::kGridRows; ++row) {
    FieldChars(form, kFirstDisplayLineField + row - 1)[kEntryPosition - 1] =
        zoom.GlyphRecord[glyph::CellOffset(row, column)];
  }
}

void ScrollSteps(ZoomState& zoom, forms::FormState& form, int count) {
  for (int i = 0; i < count; ++i) ScrollStep(zoom, form);
}

}  // namespace

void Observe(ZoomState& zoom, ZoomEvent event) {
  if (zoom.ObserveForTests) zoom.ObserveForTests(event);
}

void OpenGlyphFiles(ZoomState& zoom, keyed::Kit& kit, std::string_view set) {
  constexpr keyed::OpenMode kReadOnly = keyed::OpenMode::kReadOnly;
  zoom.GlyphSet = std::string(set);
  const std::string folder = GlyphFolderForSet(kit, set);
  keyed::DataOpen(kit, zoom.GlyphData, InFolder(folder, glyph::kDataFileName), kGlyphRecordBytes,
                  kReadOnly);
  keyed::IndexOpen(kit, zoom.GlyphIndex, InFolder(folder, glyph::kGlyphIndexName), kGlyphKeyLength,
                   true, kReadOnly);
  keyed::IndexOpen(kit, zoom.CharacterIndex, InFolder(folder, glyph::kCharacterIndexName),
                   kCharacterKeyLength, true, kReadOnly);
}

void CloseGlyphFiles(ZoomState& zoom, keyed::Kit& kit) {
  keyed::DataClose(kit, zoom.GlyphData);
  keyed::IndexClose(kit, zoom.GlyphIndex);
  keyed::IndexClose(kit, zoom.CharacterIndex);
}

unsigned ScrollPauseMs(const ZoomState& zoom) {
  return (static_cast<uint32_t>(zoom.ZoomSpeed) * 50u) & 0xFFFFu;
}

void ScrollStep(ZoomState& zoom, forms::FormState& form) {
  console::Console& con = *form.con;
  console::Delay(con, ScrollPauseMs(zoom));
  for (int line = 0; line < kDisplayLineCount; ++line) {
    const int field = kFirstDisplayLineField + line;
    uint8_t* chars = FieldChars(form, field);
    std::memmove(chars, chars + 1, kDisplayLineLength - 1);
    chars[kDisplayLineLength - 1] = ' ';
    const forms::Field& where = forms::FieldOf(*form.table, field);
    console::TextColor(con, forms::PaintColor(where.color));
    console::GotoXY(con, where.column, where.row);
    console::WriteGlyphs(
        con, std::string_view(reinterpret_cast<const char*>(chars), kDisplayLineLength));
  }
  Observe(zoom, ZoomEvent::kScrolled);
}

void DrawDecoration(forms::FormState& form) {
  console::Console& con = *form.con;
  const forms::Field& first = forms::FieldOf(*form.table, kFirstDisplayLineField);
  for (int line = 0; line < kDisplayLineCount; ++line) {
    console::WriteAt(con, 1, first.row + line, " ");
  }
  form.MessageLine.assign(forms::kMessageWidth, ' ');
  for (int row = 1; row <= console::kRows; ++row) {
    if (row >= first.row && row < first.row + kDisplayLineCount) continue;
    console::WriteAt(con, 1, row, form.MessageLine);
  }
  const int color = console::Random(con, 9);
  console::TextColor(con, color == 0 ? 1 : color);
  // The phrase's row is 2, 3 or 4, between the title and the display lines. The rolls look
  // as if they meant Random(3) + 2, but they are kept as they are: a 0 or a 1 is rolled
  // again once each and only then moved to 3 or 4, which makes row 3 the likeliest (34 in
  // 64), row 2 next (25) and row 4 rare (5), and the number of draws from the generator
  // differs from roll to roll, which every later draw of the same seed depends on.
  int row = console::Random(con, 4);
  if (row == 0) row = console::Random(con, 4);
  if (row == 1) row = console::Random(con, 4);
  if (row == 0) row = 3;
  if (row == 1) row = 4;
  console::GotoXY(con, 10, row);
  console::WriteGlyphs(con, FieldString(form, kPhraseField));
}

void ReportGlyphMissing(forms::FormState& form, const std::string& glyph_key) {
  form.MessageLine = kGlyphNotFound + glyph_key;
  console::TextColor(*form.con, kMessageColor);
  console::WriteAt(*form.con, 2, console::kRows, form.MessageLine);
}

TextEnding DrawZoomText(ZoomState& zoom, forms::FormState& form, keyed::Kit& kit,
                        std::string* glyph_key) {
  console::Console& con = *form.con;
  bool decorate = true;
  for (int pos = 1; pos <= kZoomTextSize; ++pos) {
    if (KeyWaiting(con)) return TextEnding::kKey;
    std::string key = FieldString(form, kCharacterSetField);
    key.push_back(static_cast<char>(zoom.ZoomText[pos]));
    int32_t glyph_number = 0;
    keyed::IndexFindExact(kit, zoom.GlyphIndex, glyph_number, key);
    if (!kit.StatusOk) {
      *glyph_key = key;
      return TextEnding::kGlyphMissing;
    }
    keyed::DataRead(kit, zoom.GlyphData, glyph_number, zoom.GlyphRecord.data());
    for (int column = 1; column <= glyph::kGridColumns; ++column) {
      ScrollStep(zoom, form);
      EnterGlyphColumn(zoom, form, column);
    }
    // The character after the last non-blank one is the last drawn: the blank that
    // separates this text from the next.
    const bool last = zoom.ZoomTextLen < pos;
    ScrollSteps(zoom, form, kBlankColumnsAfterCharacter);
    if (decorate) {
      decorate = false;
      DrawDecoration(form);
    }
    if (last) break;
  }
  ScrollSteps(zoom, form, kBlankColumnsAfterText);
  // A blank text at speed 0 would repaint an unchanging screen as fast as the machine can.
  if (ZoomTextBlank(zoom) && ScrollPauseMs(zoom) == 0) console::WaitKey(con, kIdleWaitMs);
  return TextEnding::kDrawn;
}

ZoomEnding ZoomRun(ZoomState& zoom, forms::FormState& form, PhraseFiles files) {
  console::Console& con = *form.con;
  console::Randomize(con);
  zoom.ZoomAbort = false;
  while (true) {
    if (KeyWaiting(con) || zoom.ZoomAbort) return EndRun(zoom, form, ZoomEnding::kGroupCheck, "");
    const int32_t steps = keyed::DataLength(files.kit, files.data) - 1;
    if (steps < 1) {
      console::WaitKey(con, kIdleWaitMs);  // nothing to show: only a key ends this
      continue;
    }
    for (int32_t step = 0; step < steps; ++step) {
      FetchNextPhrase(zoom, form, files);
      Observe(zoom, ZoomEvent::kPhraseFetched);
      if (zoom.ZoomAbort) return EndRun(zoom, form, ZoomEnding::kGroupCheck, "");
      // A phrase of another character set may draw with glyph files from another folder.
      if (FieldString(form, kCharacterSetField) != zoom.GlyphSet) {
        CloseGlyphFiles(zoom, files.kit);
        OpenGlyphFiles(zoom, files.kit, FieldString(form, kCharacterSetField));
      }
      std::string glyph_key;
      switch (DrawZoomText(zoom, form, files.kit, &glyph_key)) {
        case TextEnding::kDrawn:
          break;
        case TextEnding::kKey:
          return EndRun(zoom, form, ZoomEnding::kBeforeCharacter, "");
        case TextEnding::kGlyphMissing:
          return EndRun(zoom, form, ZoomEnding::kGlyphMissing, glyph_key);
      }
    }
  }
}

void ZoomCommand(ZoomState& zoom, forms::FormState& form, PhraseFiles files) {
  console::Console& con = *form.con;
  ClosePhraseFile(zoom);  // PhraseFileOpen false: every run starts without a phrase file
  OpenGlyphFiles(zoom, files.kit, FieldString(form, kCharacterSetField));

  if (IsBlankText(FieldString(form, kSpeedField))) forms::SetFieldText(form, kSpeedField, "01");
  const forms::Field& speed_field = forms::FieldOf(*form.table, kSpeedField);
  console::TextColor(con, forms::PaintColor(speed_field.color));
  console::WriteAt(con, speed_field.column, speed_field.row, FieldString(form, kSpeedField));
  int32_t speed = 0;
  if (!forms::ParseWholeNumber(FieldString(form, kSpeedField), &speed)) {
    form.MessageLine = kSpeedNotNumeric;
    CloseGlyphFiles(zoom, files.kit);
    return;
  }
  zoom.ZoomSpeed = std::max<int32_t>(speed, 0);

  StartChain(zoom, form, files);
  form.CurField = kPhraseNumberField;
  // Only the start of the prompt changes: the line reads "Depress ANY Key To STOP    " and
  // then whatever the previous prompt held after it.
  forms::SetFieldText(form, kPromptField, kStopPrompt);
  forms::ShowRecord(form);
  ZoomRun(zoom, form, files);
  CloseGlyphFiles(zoom, files.kit);

  if (console::KeyPressed(con)) console::SkipKey(con);
}

void ZoomCommand(ZoomState& zoom, forms::Program& program) {
  ZoomCommand(zoom, program.form, {program.kit, program.data, program.indexes[0]});
}

}  // namespace phrase

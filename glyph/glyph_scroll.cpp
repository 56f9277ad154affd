/*
 * Runs a timed show of stored glyphs: one prompt fixes the pause, then a loop alternates waiting
 * and stepping until a key is waiting or the console has ended. The stages share the program's
 * form, console and first index, whose position carries over from step to step. A step that finds
 * nothing does not end the show, because the following one begins the round again.
 */
#include "glyph/glyph_scroll.h"

#include <string>

#include "forms/speed.h"

namespace glyph {

int32_t SpeedOf(std::string_view typed) {
  int32_t speed = 1;
  if (!forms::ParseWholeNumber(typed, &speed)) speed = 1;
  return speed > kMaxSpeed ? kMaxSpeed : speed;
}

// The product is widened to 64 bits because a large negative speed times 300 would overflow 32.
// Speed 10 gives 3000; -219 gives -65700, which wraps to 65372.
unsigned PauseOf(int32_t speed) {
  // The product's low 16 bits, whatever its sign: the pause takes a 16-bit count.
  return static_cast<unsigned>(static_cast<int64_t>(speed) * kMillisecondsPerSpeed) & 0xFFFFu;
}

int32_t AskSpeed(forms::Program& program) {
  console::Console& con = *program.con;
  forms::FormState& form = program.form;
  console::GotoXY(con, kPromptColumn, kPromptRow);
  console::Write(con, kSpeedPrompt);
  // Taken before ReadLine, whose echo moves the cursor.
  const int answer_column = console::WhereX(con);
  const int answer_row = console::WhereY(con);
  std::string typed = console::ReadLine(con);
  if (typed.size() > forms::kMessageWidth) typed.resize(forms::kMessageWidth);
  form.MessageLine = typed;
  const int32_t speed = SpeedOf(form.MessageLine);
  console::GotoXY(con, answer_column, answer_row);
  console::Write(con, std::to_string(speed));
  form.MessageLine = kStopHint;
  console::GotoXY(con, 1, console::kRows);
  console::Write(con, form.MessageLine);
  return speed;
}

bool ShowNextGlyph(forms::Program& program) {
  keyed::Kit& kit = program.kit;
  forms::FormState& form = program.form;
  int32_t record_number = 0;
  std::string key;
  keyed::IndexStepNext(kit, program.indexes[0], record_number, key);
  if (!kit.StatusOk) return false;
  keyed::DataRead(kit, program.data, record_number, form.CurrentRecord);
  if (program.con->ended) return false;
  const console::DateTime now = console::Now(*program.con);
  forms::SetFieldText(form, forms::kTimeField, forms::TimeText(now));
  forms::SetFieldText(form, forms::kDateField, forms::DateText(now));
  forms::ShowRecord(form);
  return true;
}

void StopScroll(forms::Program& program) {
  console::Console& con = *program.con;
  console::GotoXY(con, kPromptColumn, kPromptRow);
  console::Write(con, std::string(kPromptBlanks, ' '));
  program.form.MessageLine.assign(kStopMessageBlanks, ' ');
  console::SkipKey(con);
}

void GlyphScroll(forms::Program& program) {
  console::Console& con = *program.con;
  const unsigned pause = PauseOf(AskSpeed(program));
  // The key is looked at only between two steps, after the pause and the showing.
  while (!con.ended && !console::KeyPressed(con)) {
    console::Delay(con, pause);
    const bool shown = ShowNextGlyph(program);
    // Only a zero pause needs this wait; with any other, Delay has already held the loop back.
    if (!shown && pause == 0) console::WaitKey(con, kIdleWaitMs);
  }
  // Past this check the loop can only have ended on a waiting key, which StopScroll then takes.
  if (con.ended) return;
  StopScroll(program);
}

}  // namespace glyph

/*
 * Drives telvarin pass by pass, feeding a requested zoom through the keyboard queue so that it
 * takes the same path as typed keys.
 */
#include "apps/telvarin_run.h"

#include "console/console.h"
#include "forms/program.h"

namespace apps {

bool StartTelvarin(phrase::Telvarin& telvarin, const CommandLine& line) {
  forms::Program& program = telvarin.program;
  console::Console& con = *program.con;
  if (!forms::StartProgram(program)) return false;
  if (!line.zoom) return true;
  console::TypeAhead(con, console::Ext(console::kScanHome));  // on PHRASE NUMBER
  for (char c : line.zoom_number) console::TypeAhead(con, static_cast<uint8_t>(c));
  console::TypeAhead(con, console::kEnter);
  if (!forms::RunPass(program)) return false;
  // The message line is the only sign of success used here; without a match F1 is not queued.
  if (program.form.MessageLine != forms::kRecordFound) return true;
  console::TypeAhead(con, console::F(1));
  return forms::RunPass(program);
}

int RunTelvarin(phrase::Telvarin& telvarin, const CommandLine& line) {
  if (StartTelvarin(telvarin, line)) {
    while (forms::RunPass(telvarin.program)) {
    }
  }
  // Reached even when start-up returned false, so its exit code is still collected.
  return forms::StopProgram(telvarin.program);
}

}  // namespace apps

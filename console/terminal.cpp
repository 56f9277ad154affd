// The terminal backend (ncursesw): first cut, to be completed.
#include "console/backend.h"

namespace console {

struct TerminalBackend {};

bool TerminalStart(Console&, std::string* error) {
  if (error) *error = "the terminal backend is not ready yet";
  return false;
}
void TerminalStop(Console& con) {
  delete con.terminal;
  con.terminal = nullptr;
  con.kind = BackendKind::kMemory;
}
void TerminalDraw(Console&) {}
bool TerminalKeyWaiting(Console&, int) {
  return true;
}
KeyCode TerminalTakeKey(Console&) {
  return kEsc;
}
void TerminalSleep(Console&, unsigned) {}
void TerminalBeep(Console&) {}

}  // namespace console

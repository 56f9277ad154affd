#include "phrase/telvarin.h"

#include "forms/utility_menu.h"
#include "phrase/phrase_program.h"
#include "phrase/zoom.h"

namespace phrase {

void TelvarinInit(Telvarin& telvarin, console::Console& con) {
  forms::ProgramInit(telvarin.program, kTelvarin, con);
  UseZoomForF1(telvarin.program, telvarin.zoom);
  // F10: load-file errors are not reported; the load or dump goes on.
  telvarin.program.utility_menu = forms::UtilityMenuCommand(forms::LoadFileErrors::kIgnored);
}

void UseZoomForF1(forms::Program& program, ZoomState& zoom) {
  program.f1_command = [&zoom](forms::Program& running) { ZoomCommand(zoom, running); };
}

}  // namespace phrase

#include "phrase/telvarin.h"

#include "phrase/phrase_program.h"
#include "phrase/zoom.h"

namespace phrase {

void TelvarinInit(Telvarin& telvarin, console::Console& con) {
  forms::ProgramInit(telvarin.program, kTelvarin, con);
  UseZoomForF1(telvarin.program, telvarin.zoom);
}

void UseZoomForF1(forms::Program& program, ZoomState& zoom) {
  program.f1_command = [&zoom](forms::Program& running) { ZoomCommand(zoom, running); };
}

}  // namespace phrase

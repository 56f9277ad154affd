// TELVARIN's program state: the form engine's program with TELVARIN's tables and the zoom's
// state, one value for the whole run. A fresh value is a fresh program.
#pragma once

#include "console/console.h"
#include "forms/program.h"
#include "phrase/zoom_state.h"

namespace phrase {

struct Telvarin {
  forms::Program program;  // the frame, the form, the kit and TELVARIN's three files
  ZoomState zoom;          // the zoom's text, flags, chain, phrase file and glyph files
};

// Binds the program to TELVARIN's tables and the console, makes F1 the zoom (ZoomCommand)
// and F10 the utility menu (load-file errors ignored). Opens nothing. The F1 command refers to
// `telvarin.zoom`, so the value must stay where it is from here on.
void TelvarinInit(Telvarin& telvarin, console::Console& con);

// Makes F1 of `program` (TELVARIN's) the zoom on `zoom`, which must outlive the program.
void UseZoomForF1(forms::Program& program, ZoomState& zoom);

}  // namespace phrase

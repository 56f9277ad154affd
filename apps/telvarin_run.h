// telvarin's run with its command line: the form as usual, or first the zoom of one phrase.
#pragma once

#include "apps/command_line.h"
#include "phrase/telvarin.h"

namespace apps {

// Start-up as forms::StartProgram does and, with `line.zoom`, the passes of the zoom: the
// first pass gets the phrase `line.zoom_number`, typed at the start of PHRASE NUMBER and ended
// with Enter as the user would (console::TypeAhead); when the pass found it ("Record Found")
// the next pass is F1, the zoom; either way the program then goes on with its form. A phrase
// that is not there leaves "Record Not Found" on the form and no zoom. True when another pass
// is to follow, as forms::RunPass answers.
bool StartTelvarin(phrase::Telvarin& telvarin, const CommandLine& line);
// StartTelvarin, passes until one returns false, forms::StopProgram; returns the exit code.
int RunTelvarin(phrase::Telvarin& telvarin, const CommandLine& line);

}  // namespace apps

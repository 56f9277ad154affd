// The main that telvarin and kestova share: the command line answered before anything else,
// the terminal started and restored around the program's run, and a refusal to run said once
// the terminal is restored.
#pragma once

#include <functional>
#include <string>

#include "apps/command_line.h"
#include "console/console.h"

namespace apps {

// What a program's run hands back: its exit status and, when it would not run (its folder's
// files in use by another program), why.
struct RunResult {
  int exit_code = 0;
  std::string refusal;
};

using ProgramRun = std::function<RunResult(console::Console& con, const CommandLine& line)>;

// --help, --version and a wrong argument are answered before the terminal or a file is used;
// a terminal that cannot hold the form ends the program with status 2 before any file is
// touched, saying why on standard error. Otherwise `run` runs on the started terminal, which
// is restored before a refusal goes to standard error. Returns the exit status.
int TerminalMain(Which which, int argc, char** argv, const ProgramRun& run);

}  // namespace apps

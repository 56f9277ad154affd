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
// files in use by another program) or ended on an error to tell, why.
struct RunResult {
  int exit_code = 0;
  std::string refusal;
};

using ProgramRun = std::function<RunResult(console::Console& con, const CommandLine& line)>;

// What a program settles before its terminal starts: a non-zero `exit_code` ends it there,
// with `message` on standard error; `keys_from_terminal` reads the keys from the terminal
// (/dev/tty) rather than standard input, which then carries a text.
struct TerminalPlan {
  int exit_code = 0;
  std::string message;
  bool keys_from_terminal = false;
};
using ProgramPrepare = std::function<TerminalPlan(const CommandLine& line)>;

// --help, --version and a wrong argument are answered before the terminal or a file is used;
// a terminal that cannot hold the form ends the program with status 2 before any file is
// touched, saying why on standard error. Otherwise `run` runs on the started terminal, which
// is restored before a refusal goes to standard error. `prepare`, when given, runs first and
// may end the program before the terminal starts. With --record FILE the file is created
// (only a regular file; else status 2) and receives what the terminal is sent. Returns the
// exit status.
int TerminalMain(Which which, int argc, char** argv, const ProgramRun& run,
                 const ProgramPrepare& prepare = {});

}  // namespace apps

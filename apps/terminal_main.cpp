/*
 * Wraps a program's run between terminal start and stop, with early exits for answered command
 * lines and a failed start.
 */
#include "apps/terminal_main.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace apps {

int TerminalMain(Which which, int argc, char** argv, const ProgramRun& run) {
  // Starting at argv + 1 leaves out the program's name.
  const CommandLine line = ParseCommandLine(which, std::vector<std::string>(argv + 1, argv + argc));
  if (line.action != Action::kRun) return PrintAnswer(AnswerOf(which, line));
  const std::string name(NameOf(which));
  auto con = std::make_unique<console::Console>();
  std::string error;
  if (!console::TerminalStart(*con, &error)) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    return 2;
  }
  const RunResult result = run(*con, line);
  // Must precede the refusal message, which belongs on the restored terminal.
  console::TerminalStop(*con);
  if (!result.refusal.empty())
    std::fprintf(stderr, "%s: %s\n", name.c_str(), result.refusal.c_str());
  return result.exit_code;
}

}  // namespace apps

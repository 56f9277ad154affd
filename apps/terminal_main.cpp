#include "apps/terminal_main.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace apps {
namespace {

// One line on standard error after the program's name; nothing for an empty text.
void Say(const std::string& name, const std::string& text) {
  if (!text.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), text.c_str());
}

}  // namespace

int TerminalMain(Which which, int argc, char** argv, const ProgramRun& run) {
  const CommandLine line = ParseCommandLine(which, std::vector<std::string>(argv + 1, argv + argc));
  if (line.action != Action::kRun) return PrintAnswer(AnswerOf(which, line));
  const std::string name(NameOf(which));
  auto con = std::make_unique<console::Console>();
  std::string error;
  if (!console::TerminalStart(*con, &error)) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    return 2;
  }
  // A program that ends from deep inside (a fatal error) leaves here: the terminal restored,
  // then what it has to say, then the exit.
  console::Console& started = *con;
  con->on_end = [&started, name](int code) {
    console::TerminalStop(started);
    Say(name, started.farewell);
    std::exit(code);
  };
  const RunResult result = run(*con, line);
  console::TerminalStop(*con);
  Say(name, result.refusal);
  Say(name, con->farewell);
  return result.exit_code;
}

}  // namespace apps

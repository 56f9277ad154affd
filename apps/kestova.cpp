// kestova: the glyph editor and its preview, on the terminal.
#include "glyph/kestova.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/command_line.h"
#include "console/console.h"
#include "forms/program.h"

int main(int argc, char** argv) {
  const apps::CommandLine line = apps::ParseCommandLine(
      apps::Which::kKestova, std::vector<std::string>(argv + 1, argv + argc));
  // --help, --version and a wrong argument are answered before the terminal or a file is used.
  if (line.action != apps::Action::kRun) {
    return apps::PrintAnswer(apps::AnswerOf(apps::Which::kKestova, line));
  }
  auto con = std::make_unique<console::Console>();
  std::string error;
  // A terminal that cannot hold the form ends the program before any file is touched.
  if (!console::TerminalStart(*con, &error)) {
    std::fprintf(stderr, "kestova: %s\n", error.c_str());
    return 2;
  }
  auto program = std::make_unique<forms::Program>();
  glyph::KestovaInit(*program, *con);
  const int exit_code = forms::RunProgram(*program);
  console::TerminalStop(*con);
  // A program that found its files in use by another says so on the restored terminal.
  if (!program->refusal.empty()) std::fprintf(stderr, "kestova: %s\n", program->refusal.c_str());
  return exit_code;
}

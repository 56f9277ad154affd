// telvarin: the phrase database and its zoom, on the terminal.
#include "phrase/telvarin.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/command_line.h"
#include "apps/telvarin_run.h"
#include "console/console.h"
#include "forms/program.h"
#include "phrase/phrase_program.h"

int main(int argc, char** argv) {
  const apps::CommandLine line = apps::ParseCommandLine(
      apps::Which::kTelvarin, std::vector<std::string>(argv + 1, argv + argc));
  // --help, --version and a wrong argument are answered before the terminal or a file is used.
  if (line.action != apps::Action::kRun) {
    return apps::PrintAnswer(apps::AnswerOf(apps::Which::kTelvarin, line));
  }
  auto con = std::make_unique<console::Console>();
  std::string error;
  // A terminal that cannot hold the form ends the program before any file is touched.
  if (!console::TerminalStart(*con, &error)) {
    std::fprintf(stderr, "telvarin: %s\n", error.c_str());
    return 2;
  }
  auto telvarin = std::make_unique<phrase::Telvarin>();
  phrase::TelvarinInit(*telvarin, *con);  // TELVARIN's tables, F1 the zoom
  const int exit_code = apps::RunTelvarin(*telvarin, line);
  console::TerminalStop(*con);
  // A program that found its files in use by another says so on the restored terminal.
  if (!telvarin->program.refusal.empty())
    std::fprintf(stderr, "telvarin: %s\n", telvarin->program.refusal.c_str());
  return exit_code;
}

// telvarin: the phrase database and its zoom, on the terminal.
#include "phrase/telvarin.h"

#include <memory>

#include "apps/telvarin_run.h"
#include "apps/terminal_main.h"

int main(int argc, char** argv) {
  return apps::TerminalMain(
      apps::Which::kTelvarin, argc, argv, [](console::Console& con, const apps::CommandLine& line) {
        auto telvarin = std::make_unique<phrase::Telvarin>();
        phrase::TelvarinInit(*telvarin, con);  // TELVARIN's tables, F1 the zoom
        const int exit_code = apps::RunTelvarin(*telvarin, line);
        return apps::RunResult{exit_code, telvarin->program.refusal};
      });
}

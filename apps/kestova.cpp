// kestova: the glyph editor and its preview, on the terminal.
#include "glyph/kestova.h"

#include <memory>

#include "apps/terminal_main.h"
#include "forms/program.h"

int main(int argc, char** argv) {
  return apps::TerminalMain(apps::Which::kKestova, argc, argv,
                            [](console::Console& con, const apps::CommandLine&) {
                              auto program = std::make_unique<forms::Program>();
                              glyph::KestovaInit(*program, con);
                              const int exit_code = forms::RunProgram(*program);
                              // The refusal is copied into the result because the program is
                              // destroyed when this lambda returns, before TerminalMain stops the
                              // terminal and prints it.
                              return apps::RunResult{exit_code, program->refusal};
                            });
}

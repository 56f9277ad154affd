// telvarin: the phrase database and its zoom, on the terminal; or, from the shell, the zoom of
// a text or a file's lines without the database.
#include "phrase/telvarin.h"

#include <unistd.h>

#include <memory>

#include "apps/shell_run.h"
#include "apps/telvarin_run.h"
#include "apps/terminal_main.h"

int main(int argc, char** argv) {
  phrase::LineFeed feed;  // a file's text, opened before the terminal starts
  const auto prepare = [&feed](const apps::CommandLine& line) {
    apps::TerminalPlan plan;
    if (!apps::IsShellZoom(line)) return plan;
    const phrase::ShellZoomResult ready =
        phrase::PrepareShellZoom(apps::ShellZoomOf(line, STDIN_FILENO), feed);
    plan.exit_code = ready.exit_code;
    plan.message = ready.error;
    plan.keys_from_terminal = line.file && line.file_path == "-";
    return plan;
  };
  return apps::TerminalMain(
      apps::Which::kTelvarin, argc, argv,
      [&feed](console::Console& con, const apps::CommandLine& line) {
        if (apps::IsShellZoom(line)) {
          auto zoom = std::make_unique<phrase::ZoomState>();
          const phrase::ShellZoomResult result =
              phrase::RunShellZoom(con, apps::ShellZoomOf(line, STDIN_FILENO), feed, *zoom);
          return apps::RunResult{result.exit_code, result.error};
        }
        auto telvarin = std::make_unique<phrase::Telvarin>();
        phrase::TelvarinInit(*telvarin, con);  // TELVARIN's tables, F1 the zoom
        const int exit_code = apps::RunTelvarin(*telvarin, line);
        return apps::RunResult{exit_code, telvarin->program.refusal};
      },
      prepare);
}

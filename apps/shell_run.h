// telvarin's zoom from the shell (--say, --file), between the command line and phrase/'s
// shell zoom: what is checked before the terminal starts and the run on it.
#pragma once

#include "apps/command_line.h"
#include "apps/terminal_main.h"
#include "console/console.h"
#include "phrase/line_feed.h"
#include "phrase/shell_zoom.h"

namespace apps {

// Whether the command line asks for the zoom from the shell.
bool IsShellZoom(const CommandLine& line);
// The zoom's request as the command line gives it; standard input is `stdin_fd`.
phrase::ShellZoom ShellZoomOf(const CommandLine& line, int stdin_fd);

}  // namespace apps

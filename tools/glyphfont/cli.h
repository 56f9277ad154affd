// The glyphfont command: its subcommands, their messages and exit codes, callable in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"

namespace glyphfont {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;  // `missing` found characters without a glyph
constexpr int kExitError = 2;     // a usage error, or a file that cannot be read or written

// Runs `glyphfont ARGS...` (`args` without the program name). Results go to `out`, errors and
// warnings to `err`; glyph records written get the date and time texts of `now`. Returns the
// exit code. Changes the working directory only for the time of a keyed-file session.
int RunGlyphfont(const std::vector<std::string>& args, const console::DateTime& now,
                 std::ostream& out, std::ostream& err);

}  // namespace glyphfont

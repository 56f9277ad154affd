// How both programs show a fatal error of the keyed-file layer on the console: the kit halts
// and writes KEYFILE.ERR itself (keyed/keyed.h); this reporter sounds the tone first, gives the
// file the console's clock, and afterwards draws the error box, waits for a key and ends the
// program with exit code 1.
//
//   1. A tone of 220 Hz for 200 ms (before KEYFILE.ERR is written).
//   2. The box: columns 5-75, rows 18-23, cleared to black, framed with the double-line
//      characters 201 205 187 186 200 188 in white, " Keyed File Error " on the top line from
//      column 31. Inside (columns 7-73, rows 19-22), white on black: at inner column 2 of
//      inner row 2 "N: " and the advice; on inner row 4, from inner column 33 minus half its
//      length, "See KEYFILE.ERR for more information", or "Could not create error file
//      KEYFILE.ERR" / "Could not write error file KEYFILE.ERR" when the file is not there whole.
//   3. Keys already waiting are thrown away (the box is always seen), then one key is awaited.
//   4. The cursor to column 1 of row 24, the intensity bit of the colour cleared, that row
//      cleared to its end, the summary below left in `con.farewell`, and
//      console::EndProgram(con, kExitFatal): a program that failed does not end as if it had
//      succeeded, and once the terminal is restored the shell is told what happened.
#pragma once

#include <string>

#include "console/console.h"
#include "keyed/keyed.h"

namespace forms {

constexpr int kExitFatal = 1;  // the exit code of a program ended by a fatal error

// The one line that sums up a fatal error for standard error, after the program's name:
// "error 13 (Permission denied) on TELVARIN.DAT; see KEYFILE.ERR". The number's meaning is
// the kit's for its own numbers (100, 101, 103, 1000-1006) and the system's text for the
// others; the file is left out when the error concerns none; the end says where the report
// is, or that KEYFILE.ERR could not be created or written.
std::string FatalSummary(const keyed::FatalReport& report);

// The reporter that shows a fatal error on `con`, which must outlive the kit that uses it:
// keyed::KitInit(kit, forms::FatalReportOn(con)).
keyed::FatalReporter FatalReportOn(console::Console& con);

}  // namespace forms

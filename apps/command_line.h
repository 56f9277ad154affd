// The command lines of telvarin and kestova. Both run their form with no argument; --help (-h)
// and --version (-V) answer on standard output and end with status 0; any other argument is a usage
// error, answered on standard error with status 2. Answering touches no file and no terminal.
// telvarin also takes --zoom N: it starts as usual, gets phrase N as Enter on PHRASE NUMBER
// would, and zooms it at once when it is there; and it zooms from the shell without its form
// and files: --say TEXT or --file PATH ("-": standard input), with --set NAME, --speed N, and
// for a file --once or --follow; --record FILE writes what the terminal is sent, in any mode.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace apps {

enum class Which { kTelvarin, kKestova };

// "telvarin" or "kestova", as the program is called and names itself in its messages.
std::string_view NameOf(Which which);

enum class Action {
  kRun,         // start the program (with telvarin's zoom when `zoom` is set)
  kHelp,        // --help, -h
  kVersion,     // --version, -V
  kUsageError,  // anything else; `error` says what
};

struct CommandLine {
  Action action = Action::kRun;
  bool zoom = false;        // telvarin --zoom N
  std::string zoom_number;  // N, 1 to 9 printable ASCII characters, typed at the field's start
  bool say = false;         // telvarin --say TEXT: TEXT zoomed without the form
  std::string say_text;
  bool file = false;  // telvarin --file PATH: the lines of PATH ("-": standard input)
  std::string file_path;
  std::string set = "BLOCK";  // --set NAME: 1 to 9 printable ASCII characters
  int speed = 1;              // --speed N: 0 to 99
  bool once = false;          // --once: a file's lines once, then the end
  bool follow = false;        // --follow: a file read on as it grows
  std::string record_path;    // --record FILE: the terminal's output as a recording; "": none
  std::string error;
};

// `args` without the program's name, read from left to right: the first --help, --version or
// wrong argument decides; a later option replaces an earlier one's value. An option's value
// follows it as the next argument or after "=". --say, --file and --zoom exclude each other;
// --set and --speed need --say or --file, --once and --follow need --file and exclude each
// other.
CommandLine ParseCommandLine(Which which, const std::vector<std::string>& args);

// What to print for an action other than kRun, and the exit status.
struct Answer {
  int exit_status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};
Answer AnswerOf(Which which, const CommandLine& line);

// Prints the answer's texts on standard output and standard error; returns its exit status.
int PrintAnswer(const Answer& answer);

// The usage text ("Usage: telvarin [--zoom N]", the other forms and the options), as --help
// prints it.
std::string UsageText(Which which);

}  // namespace apps

/*
 * Turns the arguments into a CommandLine and words the answer when the program is not to run its
 * form or zoom. ParseCommandLine looks each argument up in kOptions, whose entries check and store
 * the value, and tests the combinations after the last one. A failure comes back as an action with
 * its text, so the caller branches on `action`; AnswerOf then builds the texts and PrintAnswer
 * writes them.
 */
#include "apps/command_line.h"

#include <algorithm>
#include <cstdio>

#include "project_version.h"

namespace apps {
namespace {

// Starts from a fresh CommandLine, so values stored by earlier options do not reach the caller
// beside the error.
CommandLine Error(std::string error) {
  CommandLine line;
  line.action = Action::kUsageError;
  line.error = std::move(error);
  return line;
}

// An option of a command line: its name, whether a value follows, which program takes it, and
// what it does to the command line; false, with `error` set, for a value it refuses.
struct Option {
  std::string_view name;
  bool takes_value;
  bool telvarin_only;
  // Holds a lambda without captures, so an entry reports its result through `line`; `value` is
  // empty for an option that takes none.
  bool (*apply)(CommandLine& line, const std::string& value);
};

bool Refuse(CommandLine& line, std::string error) {
  line.error = std::move(error);
  return false;
}

// 1 to `most` printable ASCII characters.
bool IsPrintableText(std::string_view text, size_t most) {
  if (text.empty() || text.size() > most) return false;
  for (char c : text) {
    // Bytes above 127 fail on either kind of `char`: as negative numbers below 32 where it is
    // signed, above 126 where it is not.
    if (c < 32 || c > 126) return false;
  }
  return true;
}

constexpr size_t kPhraseNumberLength = 9;
constexpr size_t kSetNameLength = 9;

const Option kOptions[] = {
    {"--zoom", true, true,
     [](CommandLine& line, const std::string& number) {
       if (!IsPrintableText(number, kPhraseNumberLength)) {
         return Refuse(line,
                       "the phrase number '" + number + "' is not 1 to 9 printable characters");
       }
       line.zoom = true;
       line.zoom_number = number;
       return true;
     }},
    {"--say", true, true,
     [](CommandLine& line, const std::string& text) {
       // The flag is kept apart from the text because an empty TEXT is accepted: --say= still asks
       // for the zoom.
       line.say = true;
       line.say_text = text;
       return true;
     }},
    {"--file", true, true,
     [](CommandLine& line, const std::string& path) {
       if (path.empty()) return Refuse(line, "--file needs a path, or - for standard input");
       line.file = true;
       line.file_path = path;
       return true;
     }},
    {"--set", true, true,
     [](CommandLine& line, const std::string& name) {
       if (!IsPrintableText(name, kSetNameLength)) {
         return Refuse(line, "the character set '" + name + "' is not 1 to 9 printable characters");
       }
       line.set = name;
       return true;
     }},
    {"--speed", true, true,
     [](CommandLine& line, const std::string& speed) {
       // At most two characters, all digits, so std::stoi below cannot throw: 07 gives 7, while
       // 100, -1 and an empty value are refused.
       const bool digits = !speed.empty() && speed.size() <= 2 &&
                           speed.find_first_not_of("0123456789") == std::string::npos;
       if (!digits) return Refuse(line, "the speed '" + speed + "' is not a number from 0 to 99");
       line.speed = std::stoi(speed);
       return true;
     }},
    {"--once", false, true,
     [](CommandLine& line, const std::string&) {
       line.once = true;
       return true;
     }},
    {"--follow", false, true,
     [](CommandLine& line, const std::string&) {
       line.follow = true;
       return true;
     }},
    {"--record", true, true,
     [](CommandLine& line, const std::string& path) {
       // An empty `record_path` stands for no recording, so an empty name let through would
       // silently record nothing.
       if (path.empty()) return Refuse(line, "--record needs a file name");
       line.record_path = path;
       return true;
     }},
};

// The whole name must match, so --rec does not stand for --record. Every entry is telvarin's
// alone, so for kestova the result is null and the option is reported as unknown.
const Option* FindOption(Which which, std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name && (which == Which::kTelvarin || !option.telvarin_only)) {
      return &option;
    }
  }
  return nullptr;
}

// The combinations the options allow, once all are read.
std::string CombinationError(const CommandLine& line, const std::vector<std::string>& given) {
  const auto was_given = [&](std::string_view name) {
    return std::find(given.begin(), given.end(), name) != given.end();
  };
  // Each bool counts as 0 or 1: --zoom 5 --say hi makes 2 and is refused, while a repeated --say
  // stays at 1.
  if (line.zoom + line.say + line.file > 1) return "--zoom, --say and --file exclude each other";
  // `set` and `speed` have defaults, so their values cannot show whether the option was typed; the
  // names in `given` can.
  if ((was_given("--set") || was_given("--speed")) && !line.say && !line.file) {
    return "--set and --speed go with --say or --file";
  }
  if ((line.once || line.follow) && !line.file) return "--once and --follow go with --file";
  if (line.once && line.follow) return "--once and --follow exclude each other";
  return "";
}

}  // namespace

std::string_view NameOf(Which which) {
  return which == Which::kTelvarin ? "telvarin" : "kestova";
}

CommandLine ParseCommandLine(Which which, const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") {
      // A fresh line drops the earlier options, and their combination is not tested: --once --help
      // still answers with the help.
      CommandLine answer;
      answer.action = arg == "--help" || arg == "-h" ? Action::kHelp : Action::kVersion;
      return answer;
    }
    // Only the first = splits: --say=a=b gives the name --say and the text a=b. Without one,
    // `equals` is npos and substr takes the whole argument.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Option* option = arg.starts_with("--") ? FindOption(which, name) : nullptr;
    if (!option) {
      if (arg.starts_with("-")) return Error("unknown option '" + arg + "'");
      return Error("unexpected argument '" + arg + "'");
    }
    std::string value;
    if (equals != std::string::npos) {
      // The = alone decides, so --once= is refused although its value is empty.
      if (!option->takes_value) return Error(name + " takes no value");
      value = arg.substr(equals + 1);
    } else if (option->takes_value) {
      if (i + 1 == args.size()) return Error(name + " needs a value");
      // Taken whatever it looks like, and skipped by the loop: in --zoom --help the phrase number
      // is --help, and no help is printed.
      value = args[++i];
    }
    if (!option->apply(line, value)) {
      return Error(line.error.empty() ? "the value of " + name + " is out of range" : line.error);
    }
    given.push_back(name);
  }
  // Tested after the loop so that the order of options does not matter: --once may stand before
  // its --file.
  if (const std::string error = CombinationError(line, given); !error.empty()) return Error(error);
  return line;
}

// Written by hand beside kOptions and CommandLine's defaults (BLOCK, 1): a new option, limit or
// default has to be changed here too.
std::string UsageText(Which which) {
  if (which == Which::kTelvarin) {
    return "Usage: telvarin [--zoom N]\n"
           "       telvarin --say TEXT [--set NAME] [--speed N]\n"
           "       telvarin --file PATH|- [--once|--follow] [--set NAME] [--speed N]\n"
           "       telvarin --help | --version\n"
           "Each of the first three may add --record FILE.\n"
           "\n"
           "Keeps a database of phrases in the current folder (TELVARIN.DAT, .I3, .I7) and zooms\n"
           "them across a terminal of at least 80 x 25 in large letters. Each character set's\n"
           "glyphs come from the first KESTOVA.DAT, .I3, .I4 that holds that set: in the current\n"
           "folder, the folder TELVARIN_GLYPHS names, or the installed ones (set BLOCK).\n"
           "\n"
           "  --zoom N       start by getting phrase N (as Enter on PHRASE NUMBER) and zoom it\n"
           "  --say TEXT     zoom TEXT, without the form and its files; any key ends it\n"
           "  --file PATH    zoom the lines of a text file, a FIFO or, for -, standard input\n"
           "                 (keys then come from the terminal), over and over\n"
           "  --once         with --file: end after the last line\n"
           "  --follow       with --file: read on as it grows, each new line as it comes\n"
           "  --set NAME     the character set to zoom with (BLOCK)\n"
           "  --speed N      each scroll step waits N x 50 ms, 0 to 99 (1)\n"
           "  --record FILE  write what the terminal is sent to FILE as an asciicast v2\n"
           "                 recording (asciinema play FILE)\n"
           "  -h, --help     print this and exit\n"
           "  -V, --version  print the version and exit\n"
           "\n"
           "NO_COLOR set and not empty draws without colours. On the form: Enter gets a phrase,\n"
           "F1 zooms it, Esc or Ctrl-C ends. See man telvarin.\n";
  }
  return "Usage: kestova\n"
         "       kestova --help | --version\n"
         "\n"
         "Edits the glyphs that telvarin zooms with, in KESTOVA.DAT, .I3, .I4 in the current\n"
         "folder, on a terminal of at least 80 x 25.\n"
         "\n"
         "  -h, --help     print this and exit\n"
         "  -V, --version  print the version and exit\n"
         "\n"
         "On the form: Enter gets a glyph, F6 adds one, F1 previews them, Esc or Ctrl-C ends.\n"
         "See man kestova.\n";
}

Answer AnswerOf(Which which, const CommandLine& line) {
  const std::string name(NameOf(which));
  Answer answer;
  switch (line.action) {
    case Action::kHelp:
      answer.out = UsageText(which);
      break;
    case Action::kVersion:
      answer.out = name + " " + kProjectVersion + "\n";
      break;
    case Action::kUsageError:
      answer.exit_status = 2;
      answer.err = name + ": " + line.error + "\n" + UsageText(which);
      break;
    // Leaves the defaults, two empty texts and status 0; TerminalMain asks only for the other
    // actions.
    case Action::kRun:
      break;
  }
  return answer;
}

int PrintAnswer(const Answer& answer) {
  // Both calls run for every answer, as fputs of an empty string writes nothing.
  std::fputs(answer.out.c_str(), stdout);
  std::fputs(answer.err.c_str(), stderr);
  return answer.exit_status;
}

}  // namespace apps

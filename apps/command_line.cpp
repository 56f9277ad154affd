#include "apps/command_line.h"

#include <cstdio>

#include "project_version.h"

namespace apps {
namespace {

constexpr size_t kPhraseNumberLength = 9;

CommandLine Error(std::string error) {
  CommandLine line;
  line.action = Action::kUsageError;
  line.error = std::move(error);
  return line;
}

// A phrase number as it can be typed into PHRASE NUMBER: 1 to 9 printable ASCII characters.
bool IsPhraseNumber(std::string_view text) {
  if (text.empty() || text.size() > kPhraseNumberLength) return false;
  for (char c : text) {
    if (c < 32 || c > 126) return false;
  }
  return true;
}

}  // namespace

std::string_view NameOf(Which which) {
  return which == Which::kTelvarin ? "telvarin" : "kestova";
}

CommandLine ParseCommandLine(Which which, const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") {
      CommandLine answer;
      answer.action = arg == "--help" || arg == "-h" ? Action::kHelp : Action::kVersion;
      return answer;
    }
    if (which == Which::kTelvarin && (arg == "--zoom" || arg.starts_with("--zoom="))) {
      std::string number;
      if (arg == "--zoom") {
        if (i + 1 == args.size()) return Error("--zoom needs a phrase number");
        number = args[++i];
      } else {
        number = arg.substr(7);
      }
      if (!IsPhraseNumber(number)) {
        return Error("the phrase number '" + number + "' is not 1 to 9 printable characters");
      }
      line.zoom = true;
      line.zoom_number = number;
      continue;
    }
    if (arg.starts_with("-")) return Error("unknown option '" + arg + "'");
    return Error("unexpected argument '" + arg + "'");
  }
  return line;
}

std::string UsageText(Which which) {
  if (which == Which::kTelvarin) {
    return "Usage: telvarin [--zoom N]\n"
           "       telvarin --help | --version\n"
           "\n"
           "Keeps a database of phrases in the current folder (TELVARIN.DAT, .I3, .I7) and zooms\n"
           "them across a terminal of at least 80 x 25 in large letters. The glyphs come from\n"
           "KESTOVA.DAT, .I3, .I4 in the current folder, else from the folder TELVARIN_GLYPHS\n"
           "names, else from the installed ones (character set BLOCK).\n"
           "\n"
           "  --zoom N       start by getting phrase N (as Enter on PHRASE NUMBER) and zoom it\n"
           "  -h, --help     print this and exit\n"
           "  -V, --version  print the version and exit\n"
           "\n"
           "On the form: Enter gets a phrase, F1 zooms it, Esc or Ctrl-C ends. See man telvarin.\n";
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
    case Action::kRun:
      break;
  }
  return answer;
}

int PrintAnswer(const Answer& answer) {
  std::fputs(answer.out.c_str(), stdout);
  std::fputs(answer.err.c_str(), stderr);
  return answer.exit_status;
}

}  // namespace apps

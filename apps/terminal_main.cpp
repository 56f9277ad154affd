#include "apps/terminal_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace apps {
namespace {

// One line on standard error after the program's name; nothing for an empty text.
void Say(const std::string& name, const std::string& text) {
  if (!text.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), text.c_str());
}

// The recording's file, created or emptied; only a regular file (a FIFO or a device would hold
// the program up or take the recording away).
int OpenRecording(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
    *error = path + ": " +
             (fd >= 0 && !S_ISREG(st.st_mode) ? "not a regular file" : std::strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int TerminalMain(Which which, int argc, char** argv, const ProgramRun& run,
                 const ProgramPrepare& prepare) {
  const CommandLine line = ParseCommandLine(which, std::vector<std::string>(argv + 1, argv + argc));
  if (line.action != Action::kRun) return PrintAnswer(AnswerOf(which, line));
  const std::string name(NameOf(which));
  TerminalPlan plan;
  if (prepare) {
    plan = prepare(line);
    if (plan.exit_code != 0) {
      Say(name, plan.message);
      return plan.exit_code;
    }
  }
  std::string error;
  console::TerminalOptions options;
  const auto refuse = [&](const std::string& why) {
    if (options.keyboard_fd >= 0) close(options.keyboard_fd);
    Say(name, why);
    return 2;
  };
  if (plan.keys_from_terminal) {
    options.keyboard_fd = console::OpenKeyboard(&error);
    if (options.keyboard_fd < 0) return refuse(error);
  }
  if (!line.record_path.empty()) {
    options.record_fd = OpenRecording(line.record_path, &error);
    if (options.record_fd < 0) return refuse(error);
  }
  auto con = std::make_unique<console::Console>();
  if (!console::TerminalStart(*con, &error, options)) return refuse(error);
  // A program that ends from deep inside (a fatal error) leaves here: the terminal restored,
  // then what it has to say, then the exit.
  console::Console& started = *con;
  con->on_end = [&started, name, keyboard_fd = options.keyboard_fd](int code) {
    console::TerminalStop(started);
    if (keyboard_fd >= 0) close(keyboard_fd);
    Say(name, started.farewell);
    std::exit(code);
  };
  const RunResult result = run(*con, line);
  console::TerminalStop(*con);
  if (options.keyboard_fd >= 0) close(options.keyboard_fd);
  Say(name, result.refusal);
  Say(name, con->farewell);
  return result.exit_code;
}

}  // namespace apps

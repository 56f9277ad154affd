/*
 * Recognises a shell zoom and copies its options into the request without checks, since
 * ParseCommandLine has already refused bad values and combinations.
 */
#include "apps/shell_run.h"

namespace apps {

bool IsShellZoom(const CommandLine& line) {
  return line.say || line.file;
}

phrase::ShellZoom ShellZoomOf(const CommandLine& line, int stdin_fd) {
  phrase::ShellZoom request;
  request.from_file = line.file;
  request.text = line.say_text;
  request.file = line.file_path;
  request.set = line.set;
  request.speed = line.speed;
  request.once = line.once;
  request.follow = line.follow;
  request.stdin_fd = stdin_fd;
  return request;
}

}  // namespace apps

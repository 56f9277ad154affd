// The printer LPT1. (File names as the DOS machine saw them are files/file_names.h's.)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "console/console.h"

namespace console {

void PrinterWrite(std::string_view bytes) {
  const int fd = open("LPT1", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;  // a printer that is not ready: nothing is reported
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  close(fd);
}

}  // namespace console

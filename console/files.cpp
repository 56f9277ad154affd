// The printer LPT1 and the program's own folder. (File names as the DOS machine saw them are
// files/file_names.h's.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/file_names.h"

namespace console {

bool PrinterWrite(std::string_view bytes, std::string* error) {
  const std::string name = files::ResolveFileName("LPT1");
  struct stat st {};
  // A character device may be a printer (or /dev/null); a FIFO, a socket or a folder is none.
  const auto printable = [&] { return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode); };
  if (stat(name.c_str(), &st) == 0 && !printable()) {
    *error = name + ": not a file";
    return false;
  }
  // Non-blocking, so that a FIFO or a device that is not ready never holds the program up.
  const int fd =
      open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  const auto fail = [&](const std::string& reason) {
    *error = name + ": " + reason;
    if (fd >= 0) close(fd);
    return false;
  };
  if (fd < 0) return fail(std::strerror(errno));
  if (fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (!printable()) return fail("not a file");
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) return fail("nothing written");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (close(fd) != 0) {
    *error = name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  const std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string FirstFolderHolding(const std::vector<std::string>& folders,
                               const std::vector<std::string_view>& names) {
  for (const std::string& folder : folders) {
    for (std::string_view name : names) {
      const std::string path =
          folder.empty() ? std::string(name) : folder + "/" + std::string(name);
      struct stat st {};
      if (stat(files::ResolveFileName(path).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return folder;
    }
  }
  return "";
}

}  // namespace console

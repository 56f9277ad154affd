// File names as the DOS machine saw them (letter case does not matter) and the printer LPT1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "console/console.h"

namespace console {
namespace {

bool SameApartFromCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string ResolveFileName(std::string_view name) {
  const std::string given(name);
  struct stat st {};
  if (given.empty() || lstat(given.c_str(), &st) == 0) return given;
  const size_t slash = given.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : given.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
  if (base.empty()) return given;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return given;
  std::string match;
  int matches = 0;
  while (const dirent* entry = readdir(dir)) {
    if (SameApartFromCase(entry->d_name, base)) {
      match = entry->d_name;
      ++matches;
    }
  }
  closedir(dir);
  if (matches != 1) return given;
  return slash == std::string::npos ? match : folder + match;
}

bool PrinterWrite(std::string_view bytes, std::string* error) {
  const std::string name = ResolveFileName("LPT1");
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

}  // namespace console

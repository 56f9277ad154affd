// File names as the DOS machine saw them (letter case does not matter) and the printer LPT1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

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
      if (stat(ResolveFileName(path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return folder;
    }
  }
  return "";
}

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

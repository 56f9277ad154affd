/*
 * Tries the exact name first and scans its folder only when lstat fails, so an exact match wins
 * over names differing in case.
 */
#include "files/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

namespace files {
namespace {

bool SameApartFromCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts keep bytes above 127 from reaching tolower as negative values, which is undefined.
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
  // The slash stays with the folder: "DATA/Cust.dat" splits into "DATA/" and "Cust.dat", so folder
  // + match rebuilds a path, and "/x" searches "/".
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

}  // namespace files

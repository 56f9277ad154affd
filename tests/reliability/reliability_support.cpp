/*
 * Moves the process into a temporary folder for the lifetime of a ScratchFolder and offers small
 * helpers that take file names relative to it.
 */
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace reliability {

ScratchFolder::ScratchFolder() {
  char buffer[4096];
  previous_ = getcwd(buffer, sizeof buffer) ? buffer : ".";
  struct stat st {};
  const std::string base =
      stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0
          ? "/dev/shm"
          : std::filesystem::temp_directory_path().string();
  // mkdtemp writes the unique name over the X's in place, so the pattern must be a modifiable
  // string.
  std::string pattern = base + "/reliability_XXXXXX";
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
  if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "chdir failed";
}

ScratchFolder::~ScratchFolder() {
  // The process leaves the folder before it is removed, so it is not left in a deleted directory.
  if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchFolder::Empty() const {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

// A missing file also gives an empty string; use FileExists to tell the two apart.
std::string ReadFileText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0;
}

}  // namespace reliability

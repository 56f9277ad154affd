/*
 * Keeps one scratch folder per process, its path doubling as the "already entered" flag, and turns
 * file failures into an abort.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz {
namespace {

// Built before atexit registers RemoveScratch, so it is destroyed only after that handler has run.
std::string& ScratchPath() {
  static std::string path;
  return path;
}

void RemoveScratch() {
  if (ScratchPath().empty()) return;
  std::error_code ignored;
  // Leaves the folder before deleting it; the error codes keep failures from throwing during exit.
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(ScratchPath(), ignored);
}

}  // namespace

void EnterScratchFolder() {
  if (!ScratchPath().empty()) return;
  struct stat st {};
  const std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)
                               ? "/dev/shm"
                               : std::filesystem::temp_directory_path().string();
  // mkdtemp replaces the six X's in place, so afterwards this holds the real name.
  std::string pattern = base + "/keyed_fuzz_XXXXXX";
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) Broken("no scratch folder");
  ScratchPath() = pattern;
  std::atexit(RemoveScratch);
}

void WriteWholeFile(const std::string& name, std::string_view bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Broken("cannot create a file in the scratch folder");
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Broken("cannot write a file in the scratch folder");
    // A write may be short: 4 of 10 bytes taken means the next starts at 4 with 6 left.
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Broken(const char* what) {
  std::fprintf(stderr, "fuzz: broken promise: %s\n", what);
  std::fflush(stderr);
  // abort skips atexit handlers, so the scratch folder stays behind.
  abort();
}

}  // namespace fuzz

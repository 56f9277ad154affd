/*
 * Gives a fuzz target a private working folder, whole-file reads and writes, and a fatal report.
 * One function-local string holds the folder's path and stays empty until the folder is made and
 * entered, which both the setup and the exit handler test. Setup and write failures end in an
 * abort, while the two readers return an empty string or "missing".
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz {
namespace {

std::string& ScratchPath() {
  static std::string path;
  return path;
}

void RemoveScratch() {
  if (ScratchPath().empty()) return;
  std::error_code ignored;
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
  std::string pattern = base + "/keyed_fuzz_XXXXXX";
  // mkdtemp fills in the pattern in place, so chdir and the stored path see the real name.
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) Broken("no scratch folder");
  ScratchPath() = pattern;
  // Registered after the path's static string is constructed, so the handler runs before that
  // string is destroyed.
  std::atexit(RemoveScratch);
}

void WriteWholeFile(const std::string& name, std::string_view bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Broken("cannot create a file in the scratch folder");
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so each pass resumes at `done`.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Broken("cannot write a file in the scratch folder");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string FileFingerprint(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    return "missing";
  }
  constexpr off_t kBlock = 4096;
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over each non-zero block and its number
  auto fold = [&hash](const void* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      hash ^= static_cast<const unsigned char*>(bytes)[i];
      hash *= 0x100000001b3ull;
    }
  };
  char block[kBlock];
  for (off_t at = 0; at < st.st_size;) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) break;  // nothing but a hole to the end
    data = data / kBlock * kBlock;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = st.st_size;
    for (at = data; at < hole; at += kBlock) {
      const ssize_t got = ::pread(fd, block, kBlock, at);
      if (got <= 0) break;
      bool zeros = true;
      for (ssize_t i = 0; i < got && zeros; ++i) zeros = block[i] == 0;
      if (zeros) continue;
      const uint64_t number = static_cast<uint64_t>(at / kBlock);
      // Folding the number in makes the same block at another position hash differently.
      fold(&number, sizeof number);
      fold(block, static_cast<size_t>(got));
    }
    // When a read ends the inner loop early, this still moves past the range: stopped at 4096 with
    // the hole at 12288, the scan resumes at 12288.
    at = std::max(at, hole);
  }
  ::close(fd);
  char text[64];
  // 8192 zero bytes, written or a hole, give "8192:cbf29ce484222325", the untouched starting hash.
  std::snprintf(text, sizeof text, "%lld:%016llx", static_cast<long long>(st.st_size),
                static_cast<unsigned long long>(hash));
  return text;
}

void Broken(const char* what) {
  std::fprintf(stderr, "fuzz: broken promise: %s\n", what);
  std::fflush(stderr);
  // abort skips atexit handlers, so the scratch folder stays behind after a report.
  abort();
}

}  // namespace fuzz

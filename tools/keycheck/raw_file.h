// Plain reading of a file at offsets, and the problem list of one file: what the checks share.
// Internal to keycheck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keycheck {

// A file open for reading. Closed when it goes out of scope.
struct RawFile {
  int fd = -1;
  uint64_t size = 0;
  RawFile() = default;
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;
  ~RawFile();
};

// Opens `path` read-only and takes its length. False with the reason in `*error` when it
// cannot be opened or is not a regular file (a FIFO or a device is refused without blocking).
bool OpenRaw(const std::string& path, RawFile* file, std::string* error);
// Reads exactly `size` bytes at `offset` into `buffer`; false when the file has fewer there or
// a read fails.
bool ReadAt(const RawFile& file, uint64_t offset, void* buffer, size_t size);

int32_t Le32(const uint8_t* bytes);
uint16_t Le16(const uint8_t* bytes);

// The last part of `path`: what problem lines name a file by.
std::string BaseName(const std::string& path);

// Collects the problems of one file as "<label>: <text>" lines, at most kMaxProblemsPerFile of
// them, then one line that counts the rest (written by Finish).
struct ProblemList {
  std::string label;
  std::vector<std::string>* out = nullptr;
  int reported = 0;
  int left_out = 0;
};
void Report(ProblemList& list, const std::string& text);
void Finish(ProblemList& list);

}  // namespace keycheck

// One program per folder: an advisory lock on a program's record file, taken by whoever writes
// the program's files (the program for its whole run, glyphfont for one command). Readers take
// none. Uses nothing but the C library.
#pragma once

#include <string_view>

namespace files {

enum class LockResult {
  kTaken,          // `*fd` holds the lock until it is closed
  kNoFile,         // no such file: nothing to lock yet (`*fd` is -1)
  kHeldByAnother,  // another open file description holds it (`*fd` is -1)
};

// Takes an exclusive flock on `name` (letter case resolved) without waiting, on a descriptor of
// its own, so that the caller may close and reopen the file through other descriptors without
// letting the lock go. A file system without locks counts as taken: nothing to refuse.
LockResult LockFile(std::string_view name, int* fd);

}  // namespace files

// One program per folder: an advisory lock on a program's log file, taken by whoever writes the
// program's files (the program for its whole run, glyphfont for one command) before anything
// of theirs is created, recovered or opened. Readers take none. Uses nothing but the C library.
#pragma once

#include <string_view>

namespace files {

enum class LockResult {
  kTaken,          // `*fd` holds the lock until it is closed
  kHeldByAnother,  // another open file description holds it (`*fd` is -1)
  kNotAFile,       // the name is a symbolic link, a folder, a device or a FIFO: left as it is
  kCannotOpen,     // it cannot be opened or created (`*error` says why): nothing to lock
};

// Takes an exclusive flock on `name` (letter case resolved) without waiting, on a descriptor of
// its own, so that the caller may close and reopen the file through other descriptors without
// letting the lock go. A missing file is created empty; an existing one is opened as it is,
// never truncated, never through a symbolic link, and only when it is a regular file. So the
// first of two programs started together in an empty folder takes the lock and the second is
// refused, whichever created the file. A file system without locks counts as taken: nothing to
// refuse. `error`, when given, receives the system's number of a failed open (kCannotOpen).
LockResult LockFile(std::string_view name, int* fd, int* error = nullptr);

}  // namespace files

// A program's write-ahead log ("TELVARIN.LOG", "KESTOVA.LOG"), read trusting none of it by the
// scan the program's recovery uses (keyed/log_scan.h): the committed commands it holds, what
// in it the start refuses, and the files as the program's next start leaves them once it has
// applied those commands, made on copies. Internal to keycheck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "keyed/log_scan.h"

namespace keycheck {

struct LogContents {
  std::string path;
  bool readable = false;  // the log could be read (an empty or torn one holds nothing)
  keyed::LogScan scan;    // what counts of it, and whether the program's start refuses it
};

// Reads the log at `path` of the program whose files are `own_names` (as the program opens
// them: a frame's name must be one of them, apart from letter case).
LogContents ReadLog(const std::string& path, const std::vector<std::string>& own_names);

// Applies the committed frames of `log` to the copies of the program's files in `folder`, as
// the program's start does: images written, cuts made, each file then cut or grown to its
// length in the last commit, or cut to the length a lengths frame after it names. A log with
// damage is not applied. False with `*error` when a copy cannot be written, or with `*damage`
// when the log turns out to be damaged in applying it (a length past what the file and the
// log's images hold, which the start refuses as well).
bool ApplyLog(const LogContents& log, const std::string& folder, std::string* error,
              std::string* damage);

}  // namespace keycheck

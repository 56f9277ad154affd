// A program's write-ahead log ("TELVARIN.LOG", "KESTOVA.LOG"), read byte by byte as keycheck
// reads every file: the committed commands it holds, and the files as the program's next
// start leaves them once it has applied those commands. The log's format is given in
// keyed/log.h, its header and frames decoded by the layer's own keyed/log_format.h; what counts is
// the longest run of frames from the start whose salt, sequence and chained checksum hold, up to
// the end of its last commit frame. Internal to keycheck.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keyed/log_format.h"

namespace keycheck {

// One frame that counts, in log order.
struct LogFrame {
  uint32_t kind = 0;  // keyed::FrameKind
  uint32_t number = 0;
  uint64_t offset = 0;
  std::vector<uint8_t> payload;
};

struct LogContents {
  bool readable = false;  // the log could be read (an empty or damaged one holds nothing)
  int commits = 0;
  std::vector<LogFrame> frames;  // up to the end of the last commit
  // The name and lengths frames after it: an unfinished command that put bytes past the
  // files' committed ends straight into them, and where the start cuts them off.
  std::vector<LogFrame> tail;
  bool cuts_tail() const {
    for (const LogFrame& frame : tail)
      if (frame.kind == keyed::kLengths) return true;
    return false;
  }
};

LogContents ReadLog(const std::string& path);

// Applies the committed frames of `log` to the copies of the program's files in `folder`
// (named by the last part of the name each frame's file was opened by), as the program's start
// does: images written, cuts made, each file then cut or grown to its length in the last
// commit, or cut to the length a lengths frame after it names. False with `*error` when a copy
// cannot be written.
bool ApplyLog(const LogContents& log, const std::string& folder, std::string* error);

}  // namespace keycheck

// A program's write-ahead log ("TELVARIN.LOG", "KESTOVA.LOG"), read as keycheck reads every
// file, trusting none of it: the committed commands it holds, what in it is damage rather than
// a tail a crash tore, and the files as the program's next start leaves them once it has
// applied those commands. The log's format is given in keyed/log.h; what counts is the longest
// run of frames from the start whose salt, sequence and chained checksum hold, up to the end of
// its last commit frame. The log is read front to back in large blocks, each payload in pieces,
// so that the memory used stays small whatever the log holds or claims. Internal to keycheck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace keycheck {

struct LogContents {
  std::string path;
  bool readable = false;  // the log could be read (an empty or torn one holds nothing)
  int commits = 0;
  uint64_t end = 0;  // where the frames that count end: the end of the last commit frame
  std::map<uint32_t, std::string> names;  // file number -> the name its frame gives
  // Numbers whose first change in the frames that count is a cut to no bytes: the round made
  // the file afresh, so the log holds all of it and may make it when it is missing.
  std::set<uint32_t> made_afresh;
  std::set<uint32_t> changed;  // numbers an image, a cut or a length of the frames names
  // After the last commit: an unfinished command's lengths frames, and the ends they name,
  // where the start cuts off what the command put past them.
  bool cuts_tail = false;
  std::map<uint32_t, uint64_t> tail_lengths;
  // Why the program's start refuses this log ("frame 3 names \"../x\", not a file of
  // TELVARIN"), each a problem line's text; empty when the log may be applied.
  std::vector<std::string> damage;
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

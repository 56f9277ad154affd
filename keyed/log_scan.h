// The reading of a log that trusts none of it (keyed/log.h), shared by the recovery and by
// keycheck: the frames that count (up to the end of the last commit whose salt, sequence and
// chained checksum hold), what they change, and whether the log is to be refused: a name not
// of the program's files, a whole frame that breaks the format, or damage in front of whole
// later commits (a crash tears only the last one). The log is read front to back in blocks of
// 1 MiB, payloads in pieces, and no frame is kept: the memory used stays small whatever the
// log holds or claims, and the work grows with the log. Not for callers of the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace keyed {

// What a frame of each kind can hold: a name as long as the layer uses one, an image no longer
// than the layer's largest write (one extent of pending bytes), offsets inside the largest file
// a record or page number reaches (2^31 pages of the largest page). A commit or lengths frame
// lists at most the program's files.
constexpr uint64_t kMaxImagePayload = uint64_t{1} << 20;
constexpr uint64_t kMaxLoggedFileBytes = (uint64_t{1} << 31) * 2464;

// Reads `n` bytes at `at` of the log; false when they are not all there (or the read failed,
// which the caller notes for itself).
using LogRead = std::function<bool(uint64_t at, uint8_t* to, size_t n)>;

// Reads a log of `size` bytes through `read` in blocks of 1 MiB.
struct LogBlocks {
  uint64_t size = 0;
  LogRead read;
  std::vector<uint8_t> block;
  uint64_t start = 0;
  size_t filled = 0;
  bool Read(uint64_t at, uint8_t* to, size_t n);
};

enum class LogRefusal { kNone, kForeign, kDamaged };

struct LogScan {
  int commits = 0;
  uint64_t end = 0;  // where the frames that count end: the end of the last commit frame
  std::map<uint32_t, std::string> names;  // file number -> the program's name it matched
  // Numbers whose first change in the frames that count is a cut to no bytes: the round made
  // the file afresh, so the log holds all of it and may make it when it is missing.
  std::set<uint32_t> made_afresh;
  std::set<uint32_t> changed;  // numbers an image, a cut or a commit of those frames names
  // After the last commit: an unfinished command's lengths frames, and the ends they name,
  // where the start cuts off what the command put past them.
  bool cuts_tail = false;
  std::map<uint32_t, uint64_t> tail_lengths;
  // The length each file is left at: its last commit's, or the end a lengths frame after it
  // names. And what the frames that count reach in each file: the end of the furthest image,
  // the length of the last cut.
  std::map<uint32_t, uint64_t> lengths;
  std::map<uint32_t, uint64_t> reach;
  std::map<uint32_t, uint64_t> cut_to;
  LogRefusal refusal = LogRefusal::kNone;
  uint64_t refused_at = 0;  // the byte offset of the frame refused
  std::string damage;       // what is wrong, for a problem line: "frame 3 at byte 132 names ..."
};

// Scans the log of `size` bytes read through `read` for the program whose files are
// `own_names` (the names alone, without a folder: a frame's name must be one of them apart
// from letter case).
LogScan ScanLog(uint64_t size, const LogRead& read, const std::vector<std::string>& own_names);

// `text` as a report or a problem line shows it: bytes outside 32..126, and those of
// `also_escaped`, as \xNN, so that no byte of a log reaches a terminal as it is.
std::string PrintableLogText(std::string_view text, std::string_view also_escaped = "");

}  // namespace keyed

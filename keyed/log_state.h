// What the kit keeps of its log and of each file the log keeps (the terms and states are set
// out in keyed/log.h), shared by the log's parts: the pending overlay, the writer, the spill,
// the commit and checkpoint, the recovery. Not for callers of the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "keyed/keyed.h"
#include "keyed/log_format.h"

namespace keyed {

// No cut pending; as a committed end, not known (written so in a lengths frame).
constexpr uint64_t kNoCut = kUnknownLength;
// Pending bytes held in memory before they go to the log as uncommitted frames (a rebuild or a
// load); a log longer than this after a commit is checkpointed.
constexpr size_t kSpillBytes = size_t{4} << 20;
// A checkpoint writes back every page the round dirtied in the three files, and each write
// through a mapping to a page written back faults again: a long round writes a page that many
// commands change (the headers, the upper index levels, the free chain's head, a busy leaf)
// once, not once for each short round. Durable commands of a small record put 1.5 to 2.5 KiB
// into the log, so a round is 25,000 to 45,000 of them. What it costs: the log file grows to
// this size once (its zeros written and synced in growth steps during the first round, then
// rewritten in place); no memory, since nothing of the log is held; and a recovery after a
// kill reads up to this much, in about a tenth of a second (bench/recovery_bench).
constexpr uint64_t kCheckpointBytes = uint64_t{64} << 20;
// A commit sends its pending bytes past the files' committed ends straight to them, rather than
// through the log, from this many on: below it the lengths frame's sync that may have to come
// first costs more than the frames it saves.
constexpr uint64_t kStraightCommitBytes = uint64_t{256} << 10;
// A commit compares pending extents up to this length with the file's bytes and frames only
// the changed part; longer ones (runs of a load or a rebuild) are framed whole.
constexpr uint64_t kNarrowedExtent = uint64_t{64} << 10;
// Payloads are copied from the log, and the log's growth written, in pieces of this size.
constexpr size_t kChunk = size_t{1} << 20;
// The log file is grown ahead of its commits in steps of this size, zeros written and synced
// apart from any commit: a commit then overwrites blocks the file already has, and its sync
// need not make the file system journal a new length (a commit that grows the file costs
// nearly twice one that does not). A step costs about as much as five commits written around
// the system's cache (0.45 ms), ten through it.
constexpr uint64_t kGrowthStep = uint64_t{1} << 20;

// Bytes of one pending write: in memory, or (log_offset >= 0) already in the log.
struct Extent {
  uint64_t length = 0;
  int64_t log_offset = -1;
  std::vector<uint8_t> bytes;
};

struct LoggedFile {
  std::string name;      // as opened, for the log and the reports
  std::string resolved;  // the name as the folder has it, which tells files apart
  int handle = -1;
  int record_size = 1;
  bool known = false;                  // lengths learned from the seam
  uint64_t length = 0;                 // with the pending changes
  uint64_t disk_length = 0;            // what the file holds now
  uint64_t cut = kNoCut;               // the lowest pending cut since the last commit
  uint64_t cut_unlogged = kNoCut;      // ... since the last frames went to the log
  std::map<uint64_t, Extent> pending;  // by offset, never overlapping
  bool changed = false;                // something is pending
  bool named = false;                  // its name frame is in this round of the log
  bool unsynced = false;               // written since its last sync
  // The length the last commit left (kNoCut: not known, nothing goes past it straight), and
  // whether bytes past it went straight to the file in the command running (unsynced).
  uint64_t committed_length = kNoCut;
  bool straight = false;
  // A cut of it is in this round of the log: a recovery replays it, so nothing may go straight
  // to the file past the committed end (the replayed cut would wipe what the log does not hold:
  // invariant 8).
  bool cut_in_round = false;
  // A synced lengths frame of the command running names its committed end (invariant 7).
  bool length_logged = false;
  // Created by the command running (it did not exist): until the first commit its writes also
  // reach it at once, so that a command that never commits leaves a file that opens (its
  // header there), not an empty one. No committed byte is there to lose (invariant 11).
  bool fresh = false;
  // A fresh file whose bytes the command no longer holds: the file has them all, since its
  // writes reach it at once, so no frame carries them and no cut is logged for it (it was
  // created empty). The commit syncs it before it counts them (invariant 10) and names its
  // length; only this command's writes make it so, at a spill or a big commit.
  bool frameless = false;
  // Cut since it was created below what it holds: the file has bytes that reads no longer see,
  // so it is never frameless before its commit.
  bool cut_after_create = false;
};

// Frames on their way to the log, and where each image's payload will lie in it.
struct Batch {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<Extent*, uint64_t>> placed;
  void Clear() {
    bytes.clear();
    placed.clear();
  }
};

struct Log {
  std::string name;
  std::string folder;
  int handle = -1;
  // The same file opened for writes around the system's cache (-1: the file system does not
  // allow it, commits go through the cache): a commit's sync then costs no more than the
  // device's flush. Reads and every other write go through `handle`.
  int direct = -1;
  std::vector<uint8_t> last_block;     // the round's bytes since its last whole block
  std::vector<uint8_t> direct_buffer;  // a commit's blocks, aligned inside it
  uint32_t salt = 0;
  uint32_t sequence = 0;
  uint32_t chain = 0;
  uint64_t size = 0;      // bytes of this round
  uint64_t physical = 0;  // bytes the log file holds, earlier rounds' included
  size_t spill_bytes = kSpillBytes;
  uint64_t checkpoint_bytes = kCheckpointBytes;
  uint64_t growth_bytes = kGrowthStep;
  size_t memory = 0;  // pending bytes held in memory
  bool folder_unsynced = false;
  bool command_in_log = false;    // frames of the command running are in the log
  std::vector<LoggedFile> files;  // numbered by position
  std::vector<int> by_handle;     // descriptor -> file number, -1
  // Kept from commit to commit, so that a durable command allocates nothing for its frames.
  Batch commit_batch;
  std::vector<uint8_t> lengths;  // a lengths or commit frame's payload
  std::vector<uint8_t> narrowing;  // the file's bytes under an extent the commit narrows
  // Long runs' buffers given back by a spill, kept for the runs that follow: a long command
  // then fills the same memory again instead of having new pages faulted in (and the old ones
  // unmapped) every few megabytes. At most kSpareRuns of them; emptied when the command ends.
  std::vector<std::vector<uint8_t>> spare_runs;
};
constexpr size_t kSpareRuns = 8;

// The logged file of `handle`, or null when the kit's log does not keep it (or there is none).
LoggedFile* FileOf(const Kit& kit, int handle);
// The file's number in the log: its place among the log's files.
int FileNumber(const Log& log, const LoggedFile& file);
// Syncs the folder `folder`, so that a file created in it keeps its name. The seam's error.
int SyncFolder(FileSeam& seam, const std::string& folder);

}  // namespace keyed

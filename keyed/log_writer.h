// The log's writer: frames gathered in a batch and appended to the round, the log file grown
// ahead of its commits. Used by the spill and the commit. Part of the log (keyed/log_state.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "keyed/log_state.h"

namespace keyed {

// When the log holds no round (its size 0): a new salt and the round's header in the batch;
// no file is named in the round, none cut.
void StartRound(Log& log, Batch& batch);
// The file's name frame, when this round of the log has none yet.
void AddName(Log& log, Batch& batch, LoggedFile& file);
// The frames of `file`'s changes since frames last went to the log: its name (once a round),
// its cut, its images held in memory.
void AddChanges(Log& log, Batch& batch, LoggedFile& file);
// A commit or lengths frame: each file named in this round and its `length` member.
void AddLengths(Log& log, Batch& batch, uint32_t kind, uint64_t LoggedFile::*length);
// Writes the batch at the end of this round of the log; `commit`: a commit's frames, written
// around the system's cache when the log allows it. False after a fatal error.
bool WriteBatch(Kit& kit, Batch& batch, bool commit = false);
// Makes the log file at least `end` bytes long, every byte past its old end a zero written and
// synced, in whole growth steps, so that the commit that follows writes inside the file. False
// after a fatal error.
bool Grow(Kit& kit, uint64_t end);

}  // namespace keyed

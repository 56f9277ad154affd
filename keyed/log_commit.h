// The commit and the checkpoint: a command's pending changes made one unit in the log and then
// written to its files; the files synced and the log emptied. Part of the log
// (keyed/log_state.h).
#pragma once

#include <cstdint>

#include "keyed/log_state.h"

namespace keyed {

// Copies `size` bytes at `from` in the log to `to` in the file of `handle`, piece by piece.
// kErrorShortRead (`*log_failed` set) or kErrorShortWrite on failure, else 0.
int CopyFromLog(Kit& kit, int log_handle, uint64_t from, int handle, uint64_t to, uint64_t size,
                bool* log_failed);
// Syncs the files written since their last sync (and the folder when a file was created),
// then empties the log and syncs it; `to_nothing`: cut to no bytes at all (after a recovery and
// at a clean close), else used again from its start. False after a fatal error.
bool Checkpoint(Kit& kit, bool to_nothing = false);

}  // namespace keyed

// The pending overlay: what a command has written to a logged file and not yet committed, kept
// by offset in memory or in the log's uncommitted frames, and seen by every read of the file
// (FileReadAt, FileWriteAt in keyed/kit_internal.h). Part of the log (keyed/log_state.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "keyed/log_state.h"

namespace keyed {

// Gives up the pending bytes in [from, to), keeping the parts of extents outside it.
void Trim(Log& log, LoggedFile& file, uint64_t from, uint64_t to);
// `size` bytes written at `offset`: kept pending over whatever was pending there.
void PendingWrite(Log& log, LoggedFile& file, uint64_t offset, const uint8_t* bytes, size_t size);
// A spilled run's buffer, kept for a later run when it is a long run's and there is room.
void KeepSpareRun(Log& log, std::vector<uint8_t>& bytes);
// The file cut to `length`: the pending bytes past it given up, the cut kept pending.
void PendingCut(Log& log, LoggedFile& file, uint64_t length);
// Makes a fresh file frameless when it can be: created empty by the command running, no cut
// of it but its creation's and no frame of it in the log yet, so the file holds every pending
// byte (its writes reached it at once) and the pending ones are given up. Whether it is
// frameless now.
bool GoFrameless(Log& log, LoggedFile& file);
// Narrows each pending extent in memory to the bytes that differ from what the file holds
// there, and gives up those that differ in none, so that a commit frames only what the command
// changed (a record's link, a page's moved items, a header's counts). Only where the file's
// bytes are the last commit's and no frame of the command running holds bytes of it: a file
// not created by the command, nothing of it in the log's uncommitted frames, and each extent
// below its committed end and its pending cut, which a replay would wipe. `scratch` is kept
// from commit to commit. kErrorShortRead when the file cannot be read, or 0.
int NarrowToChanges(Kit& kit, LoggedFile& file, std::vector<uint8_t>& scratch);

}  // namespace keyed

// The long command's spill: pending bytes moved out of memory past a bound, as uncommitted
// frames to the log or straight to the file past its committed end. Part of the log
// (keyed/log_state.h).
#pragma once

#include <cstdint>

#include "keyed/log_state.h"

namespace keyed {

// Whether a frame of the command running holds bytes of [from, to): bytes written there go to
// the log again, so that its newer frame, not an older one, is what a recovery leaves.
bool InLog(const LoggedFile& file, uint64_t from, uint64_t to);
// Whether bytes at `offset` may go straight to their file: they lie past what the last commit
// left and the file has no pending cut in this round (a read then finds them in the file).
bool MayGoStraight(const LoggedFile& file, uint64_t offset);
// Moves every pending image held in memory out of memory. False after a fatal error.
bool Spill(Kit& kit);
// What a commit does first: when at least kStraightCommitBytes of the pending images lie past
// their files' committed ends, those go straight to the files as a spill sends them (a lengths
// frame first when the command has none), so that the commit's frames and its log growth hold
// only the rest and those bytes are written once. A big first flush, a load or a rebuild then
// costs one write of its new bytes. False after a fatal error.
bool SpillStraight(Kit& kit);

}  // namespace keyed

// Telling live records from freed slots. The layer itself never needs this (callers erase
// only numbers an index entry gave them), but a rebuild or a dump walks every slot and must
// leave out the ones on the free chain.
#pragma once

#include <cstdint>
#include <vector>

#include "keyed/keyed.h"

namespace keyed {

// One flag per slot 0..DataLength-1: true for a slot on the free chain, followed from the
// handle's working header through the links the erased slots hold. The chain comes from the
// disk and is not trusted: a link outside 1..DataLength-1, or back onto a slot already
// met, ends the walk. Reads through DataRead, so a failed read ends in the fatal report (the
// flags then hold what was walked so far). Requires an open file.
std::vector<bool> DataFreeSlots(Kit& kit, DataFile& file);

}  // namespace keyed

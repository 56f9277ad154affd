/*
 * Flags a data file's erased slots by following the link each holds in its first four bytes.
 */
#include "keyed/free_chain.h"

#include <cstring>

namespace keyed {

std::vector<bool> DataFreeSlots(Kit& kit, DataFile& file) {
  const int32_t count = DataLength(kit, file);
  std::vector<bool> freed(count > 0 ? count : 0, false);
  std::vector<uint8_t> slot(file.record_size > 4 ? file.record_size : 4);
  int32_t next = file.first_free;
  while (next >= 1 && next < count && !freed[next] && !kit.halted) {
    freed[next] = true;
    // If a failed read leaves the buffer untouched, the link decodes as -1 and ends the walk.
    std::memset(slot.data(), 0xff, slot.size());
    DataRead(kit, file, next, slot.data());
    // Low byte first: 5, 1, 0, 0 gives slot 261.
    next = static_cast<int32_t>(
        static_cast<uint32_t>(slot[0]) | static_cast<uint32_t>(slot[1]) << 8 |
        static_cast<uint32_t>(slot[2]) << 16 | static_cast<uint32_t>(slot[3]) << 24);
  }
  return freed;
}

}  // namespace keyed

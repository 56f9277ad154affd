// Logs written frame by frame with sound checksums, for tests and fuzzing that meet the layer
// with a log it did not write: hostile names, lengths past any bound, damage in the middle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keyed_test {

enum LogFrameKind : uint32_t {
  kNameFrame = 1,
  kImageFrame = 2,
  kCutFrame = 3,
  kCommitFrame = 4,
  kLengthsFrame = 5
};

struct LogBuilder {
  std::string bytes;  // the log so far
  uint32_t salt = 0x5A17C0DE;
  uint32_t chain = 0;
  uint32_t sequence = 0;

  LogBuilder();  // the header
  // A frame with its header's fields as given; `length` is the payload length the header
  // claims (npos: the payload's own), so that a frame may claim more than it holds.
  LogBuilder& Frame(uint32_t kind, uint32_t number, uint64_t offset, std::string_view payload,
                    uint64_t length = UINT64_MAX);
  LogBuilder& Name(uint32_t number, std::string_view name);
  LogBuilder& Image(uint32_t number, uint64_t offset, std::string_view bytes);
  LogBuilder& Cut(uint32_t number, uint64_t length);
  // A commit, or a lengths frame, listing (file number, length) entries.
  LogBuilder& Commit(const std::vector<std::pair<uint32_t, uint64_t>>& lengths,
                     uint32_t kind = kCommitFrame);
};

}  // namespace keyed_test

// The log file's bytes (the layout is drawn in keyed/log.h): the one encoder and decoder of its
// header, its frame headers and the entries of its commit and lengths frames, and its checksum.
// Every writer and reader of a log goes through these: the kit's commits and spills, its
// recovery, and keycheck's reader. Not for callers of the layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keyed {

constexpr size_t kLogHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 32;
enum FrameKind : uint32_t { kName = 1, kImage = 2, kCut = 3, kCommit = 4, kLengths = 5 };
// One entry of a commit or lengths frame's payload: a file number and a length.
constexpr size_t kLengthEntrySize = 12;
// A length not known (a lengths frame's entry for a file whose committed end is not known).
constexpr uint64_t kUnknownLength = UINT64_MAX;
// Payloads are checksummed in pieces of this size (a checksum of the pieces, chained).
constexpr size_t kChecksumPiece = size_t{1} << 20;

// A checksum that any change of a byte, and any tear, changes: eight bytes at a time, mixed,
// starting from `seed`.
uint32_t Checksum(uint32_t seed, const uint8_t* p, size_t n);
// The checksum of a payload: Checksum chained over its pieces of kChecksumPiece bytes.
uint32_t PayloadChecksum(uint32_t seed, const uint8_t* p, size_t n);

// Writes the header of a log round with `salt`; answers its checksum, which the first frame's
// chains from.
uint32_t EncodeLogHeader(uint32_t salt, uint8_t header[kLogHeaderSize]);
// Reads a log header: false when it is none (magic, version or checksum wrong: an empty log),
// else its salt and the checksum the first frame chains from.
bool DecodeLogHeader(const uint8_t header[kLogHeaderSize], uint32_t* salt, uint32_t* chain);

struct FrameHeader {
  uint32_t kind = 0;
  uint32_t number = 0;  // the file number (commit, lengths: how many files are listed)
  uint64_t offset = 0;  // image: the offset in the file; cut: the length it is cut to
  uint32_t length = 0;  // of the payload
  uint32_t salt = 0;
  uint32_t sequence = 0;
  uint32_t checksum = 0;
};

// Writes `frame`'s header with its checksum, chained from `chain` over the header and
// `payload` (its `frame.length` bytes); answers that checksum, the next frame's chain.
uint32_t EncodeFrameHeader(const FrameHeader& frame, uint32_t chain, const uint8_t* payload,
                           uint8_t header[kFrameHeaderSize]);
FrameHeader DecodeFrameHeader(const uint8_t header[kFrameHeaderSize]);
// Whether a decoded frame header may be the next frame of a round: its salt, its sequence
// (`frames_before`), a known kind, and a payload that fits in the `room` bytes after it.
bool FrameHeaderFits(const FrameHeader& frame, uint32_t salt, uint64_t frames_before,
                     uint64_t room);
// The start of a frame's checksum, over its header: chained from `chain`. The payload's pieces
// follow through Checksum (or PayloadChecksum when the payload is whole in memory).
uint32_t FrameHeaderChecksum(uint32_t chain, const uint8_t header[kFrameHeaderSize]);

struct LengthEntry {
  uint32_t number = 0;
  uint64_t length = 0;
};
void EncodeLengthEntry(const LengthEntry& entry, uint8_t bytes[kLengthEntrySize]);
LengthEntry DecodeLengthEntry(const uint8_t bytes[kLengthEntrySize]);

}  // namespace keyed

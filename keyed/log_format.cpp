// The log file's bytes: header, frame headers, length entries, checksum (keyed/log_format.h).
#include "keyed/log_format.h"

#include <algorithm>
#include <cstring>

namespace keyed {
namespace {

constexpr char kMagic[8] = {'K', 'E', 'Y', 'E', 'D', 'L', 'O', 'G'};
constexpr uint32_t kVersion = 1;
// The header's checksum covers its magic, version and salt; a frame's covers its header up
// to the checksum itself.
constexpr size_t kHeaderSummed = 16;
constexpr size_t kFrameHeaderSummed = 28;

uint32_t GetU32(const uint8_t* p) {
  // The casts come before the shifts: a bare byte would promote to int, and one of 0x80 or more
  // shifted by 24 would reach its sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t GetU64(const uint8_t* p) {
  return uint64_t{GetU32(p)} | uint64_t{GetU32(p + 4)} << 32;
}
void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace

uint32_t Checksum(uint32_t seed, const uint8_t* p, size_t n) {
  // The length goes into the high half of the starting state, so the same bytes split at another
  // point give another sum.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ seed ^ (uint64_t{n} << 32);
  auto mix = [&h](uint64_t w) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  };
  for (; n >= 8; p += 8, n -= 8) {
    mix(GetU64(p));
  }
  uint64_t tail = 0;
  for (size_t i = 0; i < n; ++i) tail |= uint64_t{p[i]} << (8 * i);
  // By now `n` is the 0 to 7 bytes left over. Their count sits in bits 60 to 62, above the at most
  // 56 bits of `tail`, so one leftover zero byte mixes in 1 << 60 where none mixes in 0.
  mix(tail ^ (uint64_t{n} << 60));
  h *= 0x94D049BB133111EBull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t PayloadChecksum(uint32_t seed, const uint8_t* p, size_t n) {
  // An empty payload returns `seed` unchanged. A reader that sums piece by piece must cut at the
  // same multiples of kChecksumPiece, since each call mixes in its own length.
  for (size_t at = 0; at < n; at += kChecksumPiece)
    seed = Checksum(seed, p + at, std::min(kChecksumPiece, n - at));
  return seed;
}

uint32_t EncodeLogHeader(uint32_t salt, uint8_t header[kLogHeaderSize]) {
  // Bytes 20 to 31 stay zero and lie outside the checksum.
  std::memset(header, 0, kLogHeaderSize);
  std::memcpy(header, kMagic, 8);
  PutU32(header + 8, kVersion);
  PutU32(header + 12, salt);
  const uint32_t sum = Checksum(0, header, kHeaderSummed);
  PutU32(header + 16, sum);
  return sum;
}

bool DecodeLogHeader(const uint8_t header[kLogHeaderSize], uint32_t* salt, uint32_t* chain) {
  // On false, neither `*salt` nor `*chain` is written.
  if (std::memcmp(header, kMagic, 8) != 0 || GetU32(header + 8) != kVersion ||
      GetU32(header + 16) != Checksum(0, header, kHeaderSummed))
    return false;
  *salt = GetU32(header + 12);
  *chain = GetU32(header + 16);
  return true;
}

uint32_t EncodeFrameHeader(const FrameHeader& frame, uint32_t chain, const uint8_t* payload,
                           uint8_t header[kFrameHeaderSize]) {
  PutU32(header + 0, frame.kind);
  PutU32(header + 4, frame.number);
  PutU64(header + 8, frame.offset);
  PutU32(header + 16, frame.length);
  PutU32(header + 20, frame.salt);
  PutU32(header + 24, frame.sequence);
  // The fields must already be in `header`, because the sum is taken over its first 28 bytes;
  // `frame.checksum` is ignored.
  const uint32_t sum = PayloadChecksum(FrameHeaderChecksum(chain, header), payload, frame.length);
  PutU32(header + 28, sum);
  return sum;
}

FrameHeader DecodeFrameHeader(const uint8_t header[kFrameHeaderSize]) {
  // The values follow the declaration order of FrameHeader's fields, so reordering the struct
  // would silently swap them.
  return {GetU32(header),      GetU32(header + 4),  GetU64(header + 8), GetU32(header + 16),
          GetU32(header + 20), GetU32(header + 24), GetU32(header + 28)};
}

bool FrameHeaderFits(const FrameHeader& frame, uint32_t salt, uint64_t frames_before,
                     uint64_t room) {
  // The range test relies on the kinds being contiguous from 1 to 5, and refuses a zeroed header
  // as kind 0. The checksum is not compared here.
  return frame.salt == salt && frame.sequence == frames_before && frame.kind >= kName &&
         frame.kind <= kLengths && frame.length <= room;
}

uint32_t FrameHeaderChecksum(uint32_t chain, const uint8_t header[kFrameHeaderSize]) {
  return Checksum(chain, header, kFrameHeaderSummed);
}

void EncodeLengthEntry(const LengthEntry& entry, uint8_t bytes[kLengthEntrySize]) {
  // Packed by hand into 12 bytes, number at 0 and length at 4, so struct padding never reaches the
  // log.
  PutU32(bytes, entry.number);
  PutU64(bytes + 4, entry.length);
}

LengthEntry DecodeLengthEntry(const uint8_t bytes[kLengthEntrySize]) {
  return {GetU32(bytes), GetU64(bytes + 4)};
}

}  // namespace keyed

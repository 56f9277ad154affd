/*
 * Builds a log in memory as a 32-byte header followed by frames, each a 32-byte head and its
 * payload. The salt, running checksum and sequence number carry over from call to call, so frames
 * must be added in the order they are to lie in the log.
 */
#include "tests/keyed/log_builder.h"

#include "keyed/log_format.h"

namespace keyed_test {
namespace {

void Put32(std::string& to, uint32_t v) {
  for (int i = 0; i < 4; ++i) to += static_cast<char>(v >> (8 * i));
}
void Put64(std::string& to, uint64_t v) {
  Put32(to, static_cast<uint32_t>(v));
  Put32(to, static_cast<uint32_t>(v >> 32));
}
uint32_t Sum(uint32_t seed, std::string_view bytes) {
  return keyed::Checksum(seed, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

// The checksum of the first 16 bytes is stored and also seeds the first frame's sum.
LogBuilder::LogBuilder() {
  bytes = "KEYEDLOG";
  Put32(bytes, 1);
  Put32(bytes, salt);
  chain = Sum(0, bytes);
  Put32(bytes, chain);
  bytes.append(12, '\0');
}

LogBuilder& LogBuilder::Frame(uint32_t kind, uint32_t number, uint64_t offset,
                              std::string_view payload, uint64_t length) {
  std::string head;
  Put32(head, kind);
  Put32(head, number);
  Put64(head, offset);
  // The claimed length is summed with the head, so a frame that claims more than it holds still
  // carries a matching sum of the bytes written.
  Put32(head, static_cast<uint32_t>(length == UINT64_MAX ? payload.size() : length));
  Put32(head, salt);
  Put32(head, sequence++);
  // Payloads are summed in pieces of 1 MiB, each piece chained on to the one before.
  uint32_t sum = Sum(chain, head);
  for (size_t at = 0; at < payload.size(); at += size_t{1} << 20)
    sum = Sum(sum, payload.substr(at, size_t{1} << 20));
  chain = sum;
  Put32(head, chain);
  bytes += head;
  bytes += payload;
  return *this;
}

LogBuilder& LogBuilder::Name(uint32_t number, std::string_view name) {
  return Frame(kNameFrame, number, 0, name);
}

LogBuilder& LogBuilder::Image(uint32_t number, uint64_t offset, std::string_view image) {
  return Frame(kImageFrame, number, offset, image);
}

// The new length travels in the offset field; the payload is empty.
LogBuilder& LogBuilder::Cut(uint32_t number, uint64_t length) {
  return Frame(kCutFrame, number, length, "");
}

// The number field carries the count of entries, 12 payload bytes each: two files give number 2
// and 24 bytes.
LogBuilder& LogBuilder::Commit(const std::vector<std::pair<uint32_t, uint64_t>>& lengths,
                               uint32_t kind) {
  std::string payload;
  for (const auto& [number, length] : lengths) {
    Put32(payload, number);
    Put64(payload, length);
  }
  return Frame(kind, static_cast<uint32_t>(lengths.size()), 0, payload);
}

}  // namespace keyed_test

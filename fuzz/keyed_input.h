// How one input of the keyed-files fuzz target is laid out, shared by the target and the seed
// maker. All integers little-endian.
//
//   | offset | width | field                                                              |
//   |--------|-------|--------------------------------------------------------------------|
//   | 0      | 1     | key length selector: K = 1 + byte % 40                             |
//   | 1      | 1     | flags: bit 0 duplicates allowed                                    |
//   | 2      | 2     | record size R of the record file, taken as it is                   |
//   | 4      | 4     | length of the record file's bytes (cut to what the input holds)    |
//   | 8      | 4     | length of the index file's bytes (cut likewise)                    |
//   | 12     | ...   | the record file, then the index file, then the operation bytes     |
//
// Operation bytes are read one command at a time (keyed_files_fuzz.cpp says what each does);
// an input that runs out simply ends the session.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

constexpr size_t kInputHeaderSize = 12;
constexpr uint8_t kFlagDuplicates = 1;

struct KeyedInput {
  int key_length = 1;
  bool duplicates = true;
  uint16_t record_size = 0;
  std::string_view data_file;
  std::string_view index_file;
  std::string_view operations;
};

inline uint32_t LoadUint32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Splits an input; false when it is too short for the fixed part.
inline bool SplitKeyedInput(const uint8_t* data, size_t size, KeyedInput* out) {
  if (size < kInputHeaderSize) return false;
  out->key_length = 1 + data[0] % 40;
  out->duplicates = (data[1] & kFlagDuplicates) != 0;
  out->record_size = static_cast<uint16_t>(data[2] | data[3] << 8);
  const char* rest = reinterpret_cast<const char*>(data) + kInputHeaderSize;
  size_t left = size - kInputHeaderSize;
  const size_t data_length = std::min<size_t>(LoadUint32(data + 4), left);
  out->data_file = {rest, data_length};
  rest += data_length;
  left -= data_length;
  const size_t index_length = std::min<size_t>(LoadUint32(data + 8), left);
  out->index_file = {rest, index_length};
  out->operations = {rest + index_length, left - index_length};
  return true;
}

inline void AppendUint32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// The input that SplitKeyedInput takes apart into these parts.
inline std::string JoinKeyedInput(int key_length, bool duplicates, uint16_t record_size,
                                  std::string_view data_file, std::string_view index_file,
                                  std::string_view operations) {
  std::string out;
  out.push_back(static_cast<char>(key_length - 1));
  out.push_back(static_cast<char>(duplicates ? kFlagDuplicates : 0));
  out.push_back(static_cast<char>(record_size & 0xff));
  out.push_back(static_cast<char>(record_size >> 8));
  AppendUint32(out, static_cast<uint32_t>(data_file.size()));
  AppendUint32(out, static_cast<uint32_t>(index_file.size()));
  out.append(data_file);
  out.append(index_file);
  out.append(operations);
  return out;
}

}  // namespace fuzz

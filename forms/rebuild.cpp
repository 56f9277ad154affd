// Rebuilding indexes from the record file: the live records are read in runs of many records
// at a time, their key texts gathered, and each index built bottom-up and written once
// (keyed/bulk_build.h). What the rebuild leaves is what creating the index and inserting the
// key text of every live record, in record-number order, leaves: the same entries, the last
// record read in CurrentRecord.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "forms/program.h"
#include "keyed/bulk_build.h"
#include "keyed/free_chain.h"

namespace forms {
namespace {

constexpr int32_t kRecordsPerRead = 128;  // 115 KB of 900-byte records a transfer

// Where the key text of an index lies in a record: its fields' characters, in order (the
// record's own bytes, as KeyText joins them).
struct KeySpans {
  int count = 0;
  int offset[2] = {};
  int length[2] = {};
};

KeySpans SpansOf(const ProgramTable& table, int index) {
  KeySpans spans;
  for (int field : table.indexes[index].key_text_fields) {
    if (field == 0) continue;
    spans.offset[spans.count] = FieldOffset(*table.form, field) + 1;  // after the length byte
    spans.length[spans.count] = FieldOf(*table.form, field).length;
    ++spans.count;
  }
  return spans;
}

keyed::IndexEntry EntryOf(const KeySpans& spans, const uint8_t* record, int32_t number) {
  keyed::IndexEntry entry;
  entry.record = number;
  for (int i = 0; i < spans.count; ++i) {
    const int room = keyed::kMaxKeyLength - entry.key_length;
    const int length = std::min(spans.length[i], room);
    std::memcpy(entry.key + entry.key_length, record + spans.offset[i], length);
    entry.key_length = static_cast<uint8_t>(entry.key_length + length);
  }
  return entry;
}

// Creates the indexes `which` (0 first, 1 second; in that order) afresh and fills each with
// the key text of every live record, from one reading of the record file.
void Rebuild(Program& program, const std::vector<int>& which) {
  const ProgramTable& table = *program.table;
  keyed::Kit& kit = program.kit;
  FormState& form = program.form;
  for (int index : which) {
    const IndexTable& layout = table.indexes[index];
    keyed::IndexCreate(kit, program.indexes[index], layout.file_name, layout.key_length, true);
  }
  const int32_t record_count = keyed::DataLength(kit, program.data);
  const std::vector<bool> freed = keyed::DataFreeSlots(kit, program.data);
  const size_t live = static_cast<size_t>(std::count(freed.begin(), freed.end(), false));
  std::vector<std::vector<keyed::IndexEntry>> entries(which.size());
  std::vector<KeySpans> spans;
  for (size_t k = 0; k < which.size(); ++k) {
    entries[k].reserve(live);
    spans.push_back(SpansOf(table, which[k]));
  }

  const size_t record_size = static_cast<size_t>(RecordSizeOf(*table.form));
  std::vector<uint8_t> block(record_size * kRecordsPerRead);
  const uint8_t* last = nullptr;  // the last live record read, in `block`
  for (int32_t first = 1; first < record_count && !kit.halted; first += kRecordsPerRead) {
    const int32_t count = std::min(kRecordsPerRead, record_count - first);
    keyed::DataReadBlock(kit, program.data, first, count, block.data());
    if (kit.halted) return;
    last = nullptr;
    for (int32_t i = 0; i < count; ++i) {
      if (freed[first + i]) continue;
      const uint8_t* record = block.data() + record_size * static_cast<size_t>(i);
      for (size_t k = 0; k < which.size(); ++k) {
        entries[k].push_back(EntryOf(spans[k], record, first + i));
      }
      last = record;
    }
    if (last) std::memcpy(form.CurrentRecord, last, record_size);
  }
  for (size_t k = 0; k < which.size() && !kit.halted; ++k) {
    keyed::IndexBuild(kit, program.indexes[which[k]], entries[k]);
  }
}

}  // namespace

void RebuildIndex(Program& program, int field) {
  const int index = IndexOfKeyField(*program.table, field);
  if (index < 0) {
    program.form.MessageLine = kNotOnIndexField;
    return;
  }
  Rebuild(program, {index});
  if (program.table->flush_after_rebuild) FlushFiles(program);
}

void RebuildIndexes(Program& program) {
  Rebuild(program, {0, 1});
  if (program.table->flush_after_rebuild) FlushFiles(program);
}

}  // namespace forms

#include "tests/reliability/keyed_scenario.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "forms/fatal_report.h"
#include "keyed/log.h"

namespace reliability {
namespace {

constexpr int kCharsetOffset = 28;  // where KESTOVA's record keeps the character set ...
constexpr int kCharsetLength = 9;
constexpr int kCharOffset = 38;  // ... and the character

// A record for character set `set` and character `ch`, its other bytes telling `version`.
Record MakeRecord(int set, uint8_t ch, int version) {
  Record r(kRecordSize, 0);
  for (int i = 4; i < kRecordSize; ++i) r[i] = static_cast<uint8_t>('a' + (i * 3 + version) % 26);
  char name[kCharsetLength + 1];
  std::snprintf(name, sizeof name, "SET%-6d", set);
  std::memcpy(r.data() + kCharsetOffset, name, kCharsetLength);
  r[kCharOffset] = ch;
  return r;
}

void Flush(KeyedProgram& p) {
  keyed::FlushTogether(p.kit, p.data, {&p.indexes[0], &p.indexes[1]});
}

bool Running(const KeyedProgram& p) {
  return !p.kit.halted;
}

// The look-up every changing command starts with: the record's entry in the first index.
bool FindByFirstKey(KeyedProgram& p, const Record& r, int32_t* number) {
  std::string key = KeyOf(r, 0);
  keyed::IndexFindExact(p.kit, p.indexes[0], *number, key);
  return Running(p) && p.kit.StatusOk;
}

void Finish(KeyedProgram& p, SessionLog& log) {
  if (!Running(p)) return;
  ++log.commands_finished;
  log.touched = 0;
}

bool Add(KeyedProgram& p, SessionLog& log, const Record& r) {
  int32_t number = 0;
  if (FindByFirstKey(p, r, &number) || !Running(p)) return Running(p);  // a duplicate: no add
  keyed::DataAppend(p.kit, p.data, number, r.data());
  if (!Running(p)) return false;
  log.touched = number;
  for (int i = 0; i < 2; ++i) {
    std::string key = KeyOf(r, i);
    keyed::IndexInsert(p.kit, p.indexes[i], number, key);
  }
  Flush(p);
  if (Running(p)) log.committed[number] = r;
  Finish(p, log);
  return Running(p);
}

bool Update(KeyedProgram& p, SessionLog& log, const Record& old_record, const Record& r) {
  int32_t number = 0;
  if (!FindByFirstKey(p, old_record, &number)) return Running(p);
  log.touched = number;
  Record stored(kRecordSize);
  keyed::DataRead(p.kit, p.data, number, stored.data());
  keyed::DataWrite(p.kit, p.data, number, r.data());
  for (int i = 0; i < 2; ++i) {
    std::string old_key = KeyOf(stored, i);
    std::string new_key = KeyOf(r, i);
    if (old_key == new_key) continue;
    int32_t removed = number;
    keyed::IndexRemove(p.kit, p.indexes[i], removed, old_key);
    keyed::IndexInsert(p.kit, p.indexes[i], number, new_key);
  }
  Flush(p);
  if (Running(p)) log.committed[number] = r;
  Finish(p, log);
  return Running(p);
}

bool Delete(KeyedProgram& p, SessionLog& log, const Record& r) {
  int32_t number = 0;
  if (!FindByFirstKey(p, r, &number)) return Running(p);
  log.touched = number;
  Record stored(kRecordSize);
  keyed::DataRead(p.kit, p.data, number, stored.data());
  for (int i = 0; i < 2; ++i) {
    std::string key = KeyOf(stored, i);
    int32_t removed = number;
    keyed::IndexRemove(p.kit, p.indexes[i], removed, key);
  }
  keyed::DataErase(p.kit, p.data, number);
  Flush(p);
  if (Running(p)) log.committed.erase(number);
  Finish(p, log);
  return Running(p);
}

// A few steps through an index, reading each record, as browsing does.
bool Browse(KeyedProgram& p, SessionLog& log, int index, int steps, bool forward) {
  Record buffer(kRecordSize);
  for (int s = 0; s < steps && Running(p); ++s) {
    int32_t number = 0;
    std::string key;
    if (forward) {
      keyed::IndexStepNext(p.kit, p.indexes[index], number, key);
    } else {
      keyed::IndexStepPrev(p.kit, p.indexes[index], number, key);
    }
    if (Running(p) && p.kit.StatusOk) keyed::DataRead(p.kit, p.data, number, buffer.data());
  }
  Finish(p, log);
  return Running(p);
}

// Sizes: the first index splits at its 51st entry; the deletes bring it back below one page
// (leaves merge, the root page is erased), the later adds take the freed slots and pages.
constexpr int kFirstAdds = kSessionPeakRecords;
constexpr int kUpdates = 12;
constexpr int kDeletes = 40;
constexpr int kLaterAdds = 10;
constexpr int kBrowses = 2;

// The i-th record added: four character sets, characters 33 upward, so that the first key is
// unique and the one-byte second key repeats.
Record Added(int i, int version = 0) {
  return MakeRecord(i % 4, static_cast<uint8_t>(33 + i / 4), version);
}

}  // namespace

const keycheck::ProgramSpec& Layout() {
  return keycheck::SpecOf(keycheck::Program::kKestova);
}

std::string KeyOf(const Record& record, int i) {
  return keycheck::KeyOfRecord(Layout().indexes[i], record.data());
}

void StartProgram(KeyedProgram& p) {
  console::MemoryStart(p.con, console::DateTime{});
  keyed::KitInit(p.kit, forms::FatalReportOn(p.con));
  const keycheck::ProgramSpec& layout = Layout();
  keyed::LogOpen(p.kit, kLogName,
                 {layout.data_name, layout.indexes[0].name, layout.indexes[1].name});
  keyed::DataOpen(p.kit, p.data, layout.data_name, kRecordSize);
  if (!p.kit.StatusOk && Running(p))
    keyed::DataCreate(p.kit, p.data, layout.data_name, kRecordSize);
  for (int i = 0; i < 2; ++i) {
    const keycheck::IndexSpec& index = layout.indexes[i];
    const auto k = static_cast<uint8_t>(index.key_length);
    keyed::IndexOpen(p.kit, p.indexes[i], index.name, k, true);
    if (!p.kit.StatusOk && Running(p)) keyed::IndexCreate(p.kit, p.indexes[i], index.name, k, true);
  }
  keyed::LogCommit(p.kit);
}

void StopProgram(KeyedProgram& p) {
  Flush(p);
  keyed::DataClose(p.kit, p.data);
  for (keyed::IndexFile& index : p.indexes) keyed::IndexClose(p.kit, index);
  keyed::LogClose(p.kit);
  keyed::KitRelease(p.kit);
}

int SessionLength() {
  return kFirstAdds + kUpdates + kBrowses + kDeletes + kLaterAdds;
}

bool RunSession(KeyedProgram& p, SessionLog& log) {
  StartProgram(p);
  if (!Running(p)) return false;
  // Grow both trees to two levels: the first index splits at the 51st entry.
  for (int i = 0; i < kFirstAdds; ++i) {
    if (!Add(p, log, Added(i))) return false;
  }
  // Re-key: a new character moves the entry in both indexes.
  for (int u = 0; u < kUpdates; ++u) {
    const int i = (u * 19) % kFirstAdds;
    Record moved = Added(i, 1);
    moved[kCharOffset] = static_cast<uint8_t>(200 + u);
    if (!Update(p, log, Added(i), moved)) return false;
  }
  for (int b = 0; b < kBrowses; ++b) {
    if (!Browse(p, log, b % 2, 12, b % 2 == 0)) return false;
  }
  // End the program and start it again on the files it left.
  StopProgram(p);
  if (!Running(p)) return false;
  keyed::FileSeam seam = std::move(p.kit.seam);  // the seam counts calls across both runs
  p = KeyedProgram{};
  p.kit.seam = std::move(seam);
  StartProgram(p);
  if (!Running(p)) return false;
  // Shrink: deletes in a scattered order merge leaves and bring the root down.
  for (int d = 0; d < kDeletes; ++d) {
    const int i = (d * 23) % kFirstAdds;
    const int u = [&] {
      for (int k = 0; k < kUpdates; ++k) {
        if ((k * 19) % kFirstAdds == i) return k;
      }
      return -1;
    }();
    Record current = Added(i);
    if (u >= 0) {
      current = Added(i, 1);
      current[kCharOffset] = static_cast<uint8_t>(200 + u);
    }
    if (!Delete(p, log, current)) return false;
  }
  // Grow again into the freed slots and pages.
  for (int i = 0; i < kLaterAdds; ++i) {
    if (!Add(p, log, Added(kFirstAdds + i))) return false;
  }
  StopProgram(p);
  return Running(p);
}

}  // namespace reliability

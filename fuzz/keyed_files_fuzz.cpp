// Fuzz target: a record file and an index file made of the input's bytes (keyed_input.h),
// opened through the keyed layer and worked on as the programs work on
// their files: steps in both directions, look-ups, adds, deletes and updates with their
// flushes, raw inserts and removes, reads, reopening. keycheck checks both files before and
// after.
//
// Besides crashes, hangs, leaks and sanitizer findings, an input breaks a promise when
//   - an index that keycheck finds sound is reported damaged (fatal 1006) by the layer;
//   - an index sound before the session is not sound after it, when no fatal error ended it;
//   - with duplicates, on a sound index, an operation answers otherwise than a sorted set of
//     (key, record number) entries does, or the entries keycheck lists at the end differ;
//   - a record just appended does not read back as written.
// A fatal error only halts the kit (no reporter is installed): the session goes on,
// every later operation must return at once, and the files are closed without being written.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/keyed_input.h"
#include "keyed/keyed.h"
#include "tools/keycheck/check.h"

namespace {

constexpr char kDataName[] = "FUZZ.DAT";
constexpr char kIndexName[] = "FUZZ.I3";
constexpr int kMaxCommands = 200;

using Entry = std::pair<std::string, int32_t>;  // ordered as the index orders its entries

// The operation bytes, read a value at a time; zeros once they run out.
struct Script {
  std::string_view bytes;
  size_t at = 0;
  bool Done() const { return at >= bytes.size(); }
  uint8_t Byte() { return at < bytes.size() ? static_cast<uint8_t>(bytes[at++]) : 0; }
};

// The session's state: the layer's, the files', the variables a program keeps, the model.
struct Session {
  keyed::Kit kit;
  keyed::DataFile data;
  keyed::IndexFile index;
  int key_length = 1;
  bool duplicates = true;
  uint16_t record_size = 0;
  std::vector<uint8_t> record;  // the program's record buffer, R bytes
  std::string key;              // the program's key variable
  int32_t number = 0;           // the program's record-number variable
  // The model: only kept with duplicates, on an index that keycheck found sound whose record
  // numbers are all above 0 (as the programs' are).
  bool modelled = false;
  std::set<Entry> entries;
  std::optional<Entry> position;
};

bool Running(const Session& s) {
  return !s.kit.halted;
}

void Expect(bool condition, const char* what) {
  if (!condition) fuzz::Broken(what);
}

// A key for a command: the key variable as the last look-up left it, or fresh bytes, at times
// longer than K so that cutting is exercised.
std::string NextKey(Session& s, Script& script) {
  const uint8_t b = script.Byte();
  if (b & 0x80) return s.key;
  const int length = b % (s.key_length + 3);
  std::string key;
  for (int i = 0; i < length; ++i) key.push_back(static_cast<char>(script.Byte()));
  return key;
}

// A record number for a raw insert or remove: the variable's, or a small one, at times 0 or
// negative (a caller's mistake the layer must survive, though not one the programs make).
int32_t NextNumber(Session& s, Script& script) {
  const uint8_t b = script.Byte();
  if (b & 0x80) return s.number;
  if (s.modelled) return 1 + b % 64;
  return static_cast<int32_t>(b) - 8;
}

std::string Cut(const Session& s, std::string key) {
  if (key.size() > static_cast<size_t>(s.key_length)) key.resize(s.key_length);
  return key;
}

// What the model says a step or look-up finds, and where it leaves the position.
void ExpectFound(Session& s, std::set<Entry>::iterator it, bool found, const char* what) {
  if (it == s.entries.end()) {
    Expect(!s.kit.StatusOk, what);
    s.position.reset();
    return;
  }
  Expect(s.kit.StatusOk == found, what);
  Expect(s.key == it->first && s.number == it->second, what);
  s.position = *it;
}

void StepNext(Session& s) {
  keyed::IndexStepNext(s.kit, s.index, s.number, s.key);
  if (!s.modelled || !Running(s)) return;
  auto it = s.position ? s.entries.upper_bound(*s.position) : s.entries.begin();
  ExpectFound(s, it, true, "IndexStepNext differs from the model");
}

void StepPrev(Session& s) {
  keyed::IndexStepPrev(s.kit, s.index, s.number, s.key);
  if (!s.modelled || !Running(s)) return;
  auto it = s.position ? s.entries.lower_bound(*s.position) : s.entries.end();
  if (it == s.entries.begin()) {
    Expect(!s.kit.StatusOk, "IndexStepPrev differs from the model");
    s.position.reset();
    return;
  }
  ExpectFound(s, std::prev(it), true, "IndexStepPrev differs from the model");
}

void FindExact(Session& s, std::string key) {
  s.key = key;
  const std::string cut = Cut(s, key);
  keyed::IndexFindExact(s.kit, s.index, s.number, s.key);
  if (!s.modelled || !Running(s)) return;
  Expect(s.key.size() <= static_cast<size_t>(s.key_length), "IndexFindExact left a long key");
  auto it = s.entries.lower_bound({cut, 0});
  if (it == s.entries.end()) {
    Expect(!s.kit.StatusOk, "IndexFindExact found what the model lacks");
    Expect(s.key == cut, "IndexFindExact changed the key without a greater entry");
    s.position.reset();
    return;
  }
  ExpectFound(s, it, it->first == cut, "IndexFindExact differs from the model");
}

void FindAtLeast(Session& s, std::string key) {
  s.key = key;
  const std::string cut = Cut(s, key);
  keyed::IndexFindAtLeast(s.kit, s.index, s.number, s.key);
  if (!s.modelled || !Running(s)) return;
  ExpectFound(s, s.entries.lower_bound({cut, 0}), true, "IndexFindAtLeast differs from the model");
}

void Insert(Session& s, int32_t number, std::string key) {
  const std::string cut = Cut(s, key);
  keyed::IndexInsert(s.kit, s.index, number, key);
  if (!s.modelled || !Running(s)) return;
  Expect(key == cut, "IndexInsert did not cut the key");
  const bool added = s.entries.insert({cut, number}).second;
  Expect(s.kit.StatusOk == added, "IndexInsert differs from the model");
  s.position.reset();
}

void Remove(Session& s, int32_t number, std::string key) {
  const std::string cut = Cut(s, key);
  keyed::IndexRemove(s.kit, s.index, number, key);
  if (!s.modelled || !Running(s)) return;
  const bool removed = s.entries.erase({cut, number}) == 1;
  Expect(s.kit.StatusOk == removed, "IndexRemove differs from the model");
  s.position.reset();
}

// The record the index entry names, read as the programs read it.
void ReadFound(Session& s) {
  if (s.kit.StatusOk && Running(s)) keyed::DataRead(s.kit, s.data, s.number, s.record.data());
}

void FlushAll(Session& s) {
  keyed::DataFlush(s.kit, s.data);
  keyed::IndexFlush(s.kit, s.index);
}

void FillRecord(Session& s, Script& script) {
  const uint8_t seed = script.Byte();
  for (size_t i = 0; i < s.record.size(); ++i) s.record[i] = static_cast<uint8_t>(seed + i * 7);
}

// One command; what the programs do for it where they have one.
void RunCommand(Session& s, Script& script) {
  switch (script.Byte() % 12) {
    case 0:  // browse forward
      StepNext(s);
      ReadFound(s);
      break;
    case 1:  // browse backward
      StepPrev(s);
      ReadFound(s);
      break;
    case 2:  // get by key
      FindExact(s, NextKey(s, script));
      ReadFound(s);
      break;
    case 3:  // find the nearest
      FindAtLeast(s, NextKey(s, script));
      ReadFound(s);
      break;
    case 4: {  // add: append, enter, flush
      std::string key = NextKey(s, script);
      FillRecord(s, script);
      int32_t number = -1;
      keyed::DataAppend(s.kit, s.data, number, s.record.data());
      if (!Running(s)) break;
      std::vector<uint8_t> back(s.record.size());
      keyed::DataRead(s.kit, s.data, number, back.data());
      if (Running(s)) Expect(back == s.record, "an appended record reads back otherwise");
      Insert(s, number, key);
      FlushAll(s);
      break;
    }
    case 5: {  // delete: find, remove, erase, flush
      FindExact(s, NextKey(s, script));
      if (!s.kit.StatusOk || !Running(s)) break;
      const int32_t number = s.number;
      Remove(s, number, s.key);
      if (s.kit.StatusOk) keyed::DataErase(s.kit, s.data, number);
      FlushAll(s);
      break;
    }
    case 6: {  // update with a new key: find, read, re-key, write, flush
      FindExact(s, NextKey(s, script));
      if (!s.kit.StatusOk || !Running(s)) break;
      const int32_t number = s.number;
      const std::string old_key = s.key;
      keyed::DataRead(s.kit, s.data, number, s.record.data());
      if (!Running(s)) break;
      FillRecord(s, script);
      std::string new_key = NextKey(s, script);
      Remove(s, number, old_key);
      Insert(s, number, new_key);
      keyed::DataWrite(s.kit, s.data, number, s.record.data());
      FlushAll(s);
      break;
    }
    case 7: {
      const int32_t number = NextNumber(s, script);
      Insert(s, number, NextKey(s, script));
      break;
    }
    case 8: {
      const int32_t number = NextNumber(s, script);
      Remove(s, number, NextKey(s, script));
      break;
    }
    case 9: {  // a slot of the file, as the callers may read any
      const int32_t length = keyed::DataLength(s.kit, s.data);
      if (length > 1)
        keyed::DataRead(s.kit, s.data, 1 + script.Byte() % (length - 1), s.record.data());
      break;
    }
    case 10:
      FlushAll(s);
      break;
    case 11:  // end the program and start it again
      keyed::IndexClose(s.kit, s.index);
      keyed::DataClose(s.kit, s.data);
      keyed::DataOpen(s.kit, s.data, kDataName, s.record_size);
      keyed::IndexOpen(s.kit, s.index, kIndexName, s.key_length, s.duplicates);
      s.position.reset();
      break;
  }
}

bool Sound(const std::vector<std::string>& problems) {
  return keycheck::CountDamage(problems) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::KeyedInput input;
  if (!fuzz::SplitKeyedInput(data, size, &input)) return -1;
  fuzz::EnterScratchFolder();
  fuzz::WriteWholeFile(kDataName, input.data_file);
  fuzz::WriteWholeFile(kIndexName, input.index_file);
  std::remove("KEYFILE.ERR");

  keycheck::IndexSummary before;
  const bool index_sound = Sound(keycheck::CheckIndexFile(kIndexName, input.key_length, &before));
  keycheck::CheckRecordFile(kDataName, input.record_size, nullptr);

  Session s;
  s.key_length = input.key_length;
  s.duplicates = input.duplicates;
  s.record_size = input.record_size;
  s.record.assign(std::max<int>(input.record_size, 1), 0);
  keyed::KitInit(s.kit);  // no reporter: a fatal error halts the kit and writes KEYFILE.ERR

  s.modelled = index_sound && before.complete && input.duplicates;
  for (const keycheck::IndexEntry& e : before.entries) {
    if (e.record <= 0) s.modelled = false;
    s.entries.insert({e.key, e.record});
  }
  if (!s.modelled) s.entries.clear();

  keyed::DataOpen(s.kit, s.data, kDataName, input.record_size);
  keyed::IndexOpen(s.kit, s.index, kIndexName, input.key_length, input.duplicates);
  Script script{input.operations};
  for (int n = 0; n < kMaxCommands && !script.Done(); ++n) RunCommand(s, script);
  const bool completed = Running(s);
  keyed::IndexClose(s.kit, s.index);
  keyed::DataClose(s.kit, s.data);
  keyed::KitRelease(s.kit);

  if (!completed && s.kit.last_error == keyed::kErrorDamagedPage && index_sound) {
    const std::string report = fuzz::ReadWholeFile("KEYFILE.ERR");
    Expect(report.find(std::string("File: ") + kIndexName) == std::string::npos,
           "a sound index was reported damaged");
  }
  if (std::getenv("FUZZ_VERBOSE")) {
    std::fprintf(stderr, "K %d dup %d R %d: index %s%s, %zu entries; %s (error %d)\n",
                 input.key_length, input.duplicates, input.record_size,
                 index_sound ? "sound" : "damaged", s.modelled ? " and modelled" : "",
                 before.entries.size(), completed ? "completed" : "halted", s.kit.last_error);
  }
  keycheck::IndexSummary after;
  const std::vector<std::string> problems =
      keycheck::CheckIndexFile(kIndexName, input.key_length, &after);
  keycheck::CheckRecordFile(kDataName, input.record_size, nullptr);
  if (completed && index_sound) {
    Expect(Sound(problems), "a sound index is damaged after a session without faults");
    if (s.modelled) {
      const std::vector<Entry> expected(s.entries.begin(), s.entries.end());
      std::vector<Entry> listed;
      for (const keycheck::IndexEntry& e : after.entries) listed.emplace_back(e.key, e.record);
      Expect(listed == expected, "the index holds other entries than the model");
    }
  }
  return 0;
}

// The keyed layer's side of the comparison: one record file and its two indexes with their
// write-ahead log, as the programs keep them, driven through the layer's own calls, every file
// call counted at the seam. A flush is the programs' commit: one sync of the log.
#pragma once

#include <string>

#include "bench/compare_workload.h"
#include "console/console.h"
#include "forms/fatal_report.h"
#include "keyed/keyed.h"
#include "keyed/log.h"

namespace compare {

struct KeyedSide {
  console::Console con;  // the memory console the fatal-error report would be drawn on
  keyed::Kit kit;
  keyed::DataFile data;
  keyed::IndexFile indexes[2];  // committed together with the record file
  keyed::IndexFile& short_index = indexes[0];
  keyed::IndexFile& long_index = indexes[1];
  bool flush_every_op = false;
  std::string short_key, long_key;  // the key variables the layer reads and writes back
  std::string error;                // a result other than the work's, empty while all is well
};

inline std::array<uint64_t, kSeamKinds> SeamSnapshot(const keyed::Kit& kit) {
  std::array<uint64_t, kSeamKinds> counts;
  for (int i = 0; i < kSeamKinds; ++i)
    counts[i] = keyed::SeamCallCount(kit.seam, static_cast<keyed::SeamCall>(i));
  return counts;
}

// Why the layer stopped, or empty while it runs.
inline std::string KeyedFault(const KeyedSide& side) {
  if (!side.kit.halted && !side.con.ended) return "";
  return "keyed layer stopped with fatal error " + std::to_string(side.kit.last_error);
}

// Creates the three files in `dir`; false with `error` when the layer refused.
inline bool KeyedOpen(KeyedSide& side, const std::string& dir, bool flush_every_op,
                      std::string* error) {
  console::MemoryStart(side.con, console::DateTime{});
  keyed::KitInit(side.kit, forms::FatalReportOn(side.con));
  side.flush_every_op = flush_every_op;
  keyed::LogOpen(side.kit, dir + "/TELVARIN.LOG",
                 {dir + "/TELVARIN.DAT", dir + "/TELVARIN.I3", dir + "/TELVARIN.I7"});
  keyed::DataCreate(side.kit, side.data, dir + "/TELVARIN.DAT", kRecordSize);
  if (side.kit.StatusOk)
    keyed::IndexCreate(side.kit, side.short_index, dir + "/TELVARIN.I3", kShortKey, true);
  if (side.kit.StatusOk)
    keyed::IndexCreate(side.kit, side.long_index, dir + "/TELVARIN.I7", kLongKey, true);
  if (!side.kit.StatusOk || !KeyedFault(side).empty()) {
    *error = "keyed layer could not create its files in " + dir + " " + KeyedFault(side);
    return false;
  }
  keyed::LogCommit(side.kit);  // the fresh headers, as the programs commit them at start-up
  return true;
}

inline void KeyedFlushAll(KeyedSide& side) {
  keyed::FlushTogether(side.kit, side.data, {&side.short_index, &side.long_index});
}

// The flush a command ends with, in the mode that flushes after every operation.
inline void KeyedAfterOp(KeyedSide& side) {
  if (side.flush_every_op) KeyedFlushAll(side);
}

inline void KeyedClose(KeyedSide& side) {
  if (KeyedFault(side).empty()) {
    keyed::IndexClose(side.kit, side.short_index);
    keyed::IndexClose(side.kit, side.long_index);
    keyed::DataClose(side.kit, side.data);
    keyed::LogClose(side.kit);
  }
  keyed::KitRelease(side.kit);
}

// Appends records[i] and enters it in both indexes; false when the layer gave another number.
inline bool KeyedAdd(KeyedSide& side, const Workload& w, int i, int32_t expected_number) {
  int32_t number = 0;
  keyed::DataAppend(side.kit, side.data, number, w.records[i].data());
  side.short_key.assign(w.short_keys[i]);
  keyed::IndexInsert(side.kit, side.short_index, number, side.short_key);
  side.long_key.assign(w.long_keys[i]);
  keyed::IndexInsert(side.kit, side.long_index, number, side.long_key);
  KeyedAfterOp(side);
  return number == expected_number;
}

inline void KeyedFind(KeyedSide& side, keyed::IndexFile& index, std::string& key,
                      const Probe& probe, uint8_t* record, uint64_t& checksum) {
  key.assign(probe.key);
  int32_t number = 0;
  keyed::IndexFindExact(side.kit, index, number, key);
  if (side.kit.StatusOk) {
    keyed::DataRead(side.kit, side.data, number, record);
    Fold(checksum, number, record);
  } else {
    FoldMiss(checksum);
  }
  KeyedAfterOp(side);
}

// Reads every entry of `index` in order, and every record it names; returns the entries read.
inline uint64_t KeyedScan(KeyedSide& side, keyed::IndexFile& index, std::string& key,
                          uint8_t* record, uint64_t& checksum) {
  uint64_t entries = 0;
  int32_t number = 0;
  key.clear();  // the empty key sorts before every other: the first entry is found
  keyed::IndexFindAtLeast(side.kit, index, number, key);
  while (side.kit.StatusOk && KeyedFault(side).empty()) {
    keyed::DataRead(side.kit, side.data, number, record);
    Fold(checksum, number, record);
    ++entries;
    KeyedAfterOp(side);
    keyed::IndexStepNext(side.kit, index, number, key);
  }
  return entries;
}

// Removes record `number` (records[number - 1]) from both indexes and erases it.
inline bool KeyedDelete(KeyedSide& side, const Workload& w, int32_t number) {
  int32_t found = number;
  side.short_key.assign(w.short_keys[number - 1]);
  keyed::IndexRemove(side.kit, side.short_index, found, side.short_key);
  bool ok = side.kit.StatusOk;
  found = number;
  side.long_key.assign(w.long_keys[number - 1]);
  keyed::IndexRemove(side.kit, side.long_index, found, side.long_key);
  ok = ok && side.kit.StatusOk;
  keyed::DataErase(side.kit, side.data, number);
  KeyedAfterOp(side);
  return ok;
}

// The height of the tree: stepping to the first entry from no position walks from the root
// down through leftmost children, so the path then holds one level per page to the leaf.
inline int KeyedHeight(KeyedSide& side, keyed::IndexFile& index, std::string& key) {
  int32_t number = 0;
  key.clear();
  keyed::IndexFindAtLeast(side.kit, index, number, key);
  return side.kit.StatusOk ? static_cast<int>(index.path.size()) : 0;
}

inline FindReads KeyedFindReads(KeyedSide& side, keyed::IndexFile& index, std::string& key,
                                const std::vector<Probe>& probes) {
  constexpr size_t kProbes = 500;
  constexpr int kRead = static_cast<int>(keyed::SeamCall::kRead);
  FindReads reads;
  reads.height = KeyedHeight(side, index, key);
  std::array<uint8_t, kRecordSize> record;
  uint64_t checksum = 0, cold_sum = 0, warm_sum = 0;
  const std::string name = index.pages.name;
  const uint8_t key_length = index.key_length;
  for (size_t i = 0; i < probes.size() && i < kProbes; ++i) {
    // A flush keeps the pages cached: closing and opening the index again empties them.
    keyed::IndexClose(side.kit, index);
    keyed::IndexOpen(side.kit, index, name, key_length, true);
    for (int pass = 0; pass < 2; ++pass) {
      uint64_t before = SeamSnapshot(side.kit)[kRead];
      KeyedFind(side, index, key, probes[i], record.data(), checksum);
      uint64_t used = SeamSnapshot(side.kit)[kRead] - before;
      (pass == 0 ? cold_sum : warm_sum) += used;
      uint64_t& max = pass == 0 ? reads.cold_max : reads.warm_max;
      max = std::max(max, used);
    }
    ++reads.finds;
  }
  if (reads.finds) {
    reads.cold_mean = static_cast<double>(cold_sum) / reads.finds;
    reads.warm_mean = static_cast<double>(warm_sum) / reads.finds;
  }
  return reads;
}

// The calls RunPhases drives the layer through.
inline void EngineAdd(KeyedSide& side, const Workload& w, int i, int32_t number) {
  if (!KeyedAdd(side, w, i, number) && side.error.empty())
    side.error = "record " + std::to_string(number) +
                 " was expected (appends number on, re-adds reuse the last erased first)";
}
inline void EngineFind(KeyedSide& side, bool short_key, const Probe& probe, uint8_t* record,
                       uint64_t& checksum) {
  KeyedFind(side, short_key ? side.short_index : side.long_index,
            short_key ? side.short_key : side.long_key, probe, record, checksum);
}
inline uint64_t EngineScan(KeyedSide& side, bool short_key, uint8_t* record, uint64_t& checksum) {
  return KeyedScan(side, short_key ? side.short_index : side.long_index,
                   short_key ? side.short_key : side.long_key, record, checksum);
}
inline void EngineDelete(KeyedSide& side, const Workload& w, int32_t number) {
  if (!KeyedDelete(side, w, number) && side.error.empty())
    side.error = "no index entry for record " + std::to_string(number);
}
inline void EngineFinish(KeyedSide& side) {
  if (!side.flush_every_op) KeyedFlushAll(side);
}
inline std::string EngineError(const KeyedSide& side) {
  return KeyedFault(side).empty() ? side.error : KeyedFault(side);
}
inline void EnginePhaseStart(KeyedSide& side, PhaseResult& r) {
  r.seam = SeamSnapshot(side.kit);  // the counts so far; EnginePhaseEnd takes the difference
  r.kernel = keyed::SeamKernelCalls(side.kit.seam);
}
inline void EnginePhaseEnd(KeyedSide& side, PhaseResult& r) {
  std::array<uint64_t, kSeamKinds> after = SeamSnapshot(side.kit);
  for (int i = 0; i < kSeamKinds; ++i) r.seam[i] = after[i] - r.seam[i];
  r.kernel = keyed::SeamKernelCalls(side.kit.seam) - r.kernel;
}

// Runs every phase once on fresh files in `dir`; with `measure_reads`, then counts the reads
// of single finds on the indexes as they stand at the end.
inline RunResult RunKeyed(const Workload& w, const std::string& dir, bool flush_every_op,
                          bool measure_reads, bool map_files) {
  RunResult run;
  KeyedSide side;
  side.kit.seam.map_files = map_files;
  if (!KeyedOpen(side, dir, flush_every_op, &run.error)) {
    run.ok = false;
    return run;
  }
  run.error = RunPhases(w, side, run);
  run.ok = run.error.empty();
  if (run.ok && measure_reads) {
    side.flush_every_op = false;
    run.short_reads = KeyedFindReads(side, side.short_index, side.short_key, w.short_finds);
    run.long_reads = KeyedFindReads(side, side.long_index, side.long_key, w.long_finds);
    if (!KeyedFault(side).empty()) {
      run.ok = false;
      run.error = "find reads: " + KeyedFault(side);
    }
  }
  KeyedClose(side);
  return run;
}

}  // namespace compare

// The keyed-file layer on 20,000 records of a 900-byte record file with two indexes, keys of
// 9 and 40 bytes: append with both inserts, exact finds, a full step through, and removal.
// Nothing is flushed inside the timed loops, so the figures are the layer's own work: page
// cache, tree and record transfers (the operating system's file cache underneath). Last, the
// record file alone under the programs' log: freed slots taken again by appends.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "forms/fatal_report.h"
#include "keyed/keyed.h"
#include "keyed/log.h"

namespace {

constexpr int kRecords = 20000;
constexpr uint16_t kRecordSize = 900;

// The keys of record i (1-based), the same in every run.
struct Work {
  std::vector<std::string> short_keys;  // 9 bytes, like a phrase number
  std::vector<std::string> long_keys;   // 40 bytes, like a phrase text
  std::vector<int> order;               // a shuffled order of the records
  Work() {
    std::mt19937 random(20000);
    for (int i = 0; i < kRecords; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%9u", static_cast<unsigned>(random() % 1000000000));
      short_keys.push_back(number);
      std::string text;
      for (int j = 0; j < 40; ++j) text += static_cast<char>('A' + random() % 26);
      long_keys.push_back(text);
      order.push_back(i);
    }
    std::shuffle(order.begin(), order.end(), random);
  }
};
const Work& TheWork() {
  static const Work work;
  return work;
}

// A program's three files in a fresh directory.
struct Files {
  std::string dir;
  console::Console con;
  keyed::Kit kit;
  keyed::DataFile data;
  keyed::IndexFile short_index, long_index;
  std::vector<int32_t> numbers;  // record number of work item i

  Files() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/keyed_bench_XXXXXX";
    dir = mkdtemp(pattern.data()) ? pattern : ".";
    console::MemoryStart(con, console::DateTime{});
    keyed::KitInit(kit, forms::FatalReportOn(con));
    keyed::DataCreate(kit, data, dir + "/TELVARIN.DAT", kRecordSize);
    keyed::IndexCreate(kit, short_index, dir + "/TELVARIN.I3", 9, true);
    keyed::IndexCreate(kit, long_index, dir + "/TELVARIN.I7", 40, true);
    numbers.assign(kRecords, 0);
  }
  ~Files() {
    keyed::DataClose(kit, data);
    keyed::IndexClose(kit, short_index);
    keyed::IndexClose(kit, long_index);
    keyed::KitRelease(kit);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  void Append(int i) {
    static const std::vector<uint8_t> record(kRecordSize, 'r');
    std::string a = TheWork().short_keys[i], b = TheWork().long_keys[i];
    keyed::DataAppend(kit, data, numbers[i], record.data());
    keyed::IndexInsert(kit, short_index, numbers[i], a);
    keyed::IndexInsert(kit, long_index, numbers[i], b);
  }
  void Fill() {
    for (int i = 0; i < kRecords; ++i) Append(i);
    keyed::DataFlush(kit, data);
    keyed::IndexFlush(kit, short_index);
    keyed::IndexFlush(kit, long_index);
  }
  keyed::IndexFile& Index(int key_length) { return key_length == 9 ? short_index : long_index; }
  const std::string& Key(int key_length, int i) const {
    return key_length == 9 ? TheWork().short_keys[i] : TheWork().long_keys[i];
  }
  bool Sound() const { return !kit.halted && !con.ended; }
};

void AppendWithTwoInserts(benchmark::State& state) {
  TheWork();
  for (auto _ : state) {
    state.PauseTiming();
    {
      Files files;
      state.ResumeTiming();
      for (int i : TheWork().order) files.Append(i);
      state.PauseTiming();
      if (!files.Sound()) state.SkipWithError("fatal error in the keyed layer");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(AppendWithTwoInserts)->Unit(benchmark::kMillisecond);

void FindExact(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  Files files;
  for (int i : TheWork().order) files.Append(i);
  keyed::IndexFlush(files.kit, files.Index(k));  // starts from an empty cache for this index
  std::string key;
  int32_t record = 0;
  int64_t found = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      key = files.Key(k, i);
      keyed::IndexFindExact(files.kit, files.Index(k), record, key);
      found += files.kit.StatusOk;
    }
  }
  if (found != state.iterations() * kRecords) state.SkipWithError("a key was not found");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(FindExact)->Arg(9)->Arg(40)->Unit(benchmark::kMillisecond);

void FullStep(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  Files files;
  files.Fill();
  std::string key;
  int32_t record = 0;
  int64_t steps = 0;
  for (auto _ : state) {
    for (keyed::IndexStepNext(files.kit, files.Index(k), record, key); files.kit.StatusOk;
         keyed::IndexStepNext(files.kit, files.Index(k), record, key))
      ++steps;
  }
  if (steps != state.iterations() * kRecords) state.SkipWithError("entries missing");
  state.SetItemsProcessed(steps);
}
BENCHMARK(FullStep)->Arg(9)->Arg(40)->Unit(benchmark::kMillisecond);

// Removing a record as the programs delete one: both entries, then the slot.
void RemoveWithTwoEntries(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      Files files;
      for (int i : TheWork().order) files.Append(i);
      state.ResumeTiming();
      for (int i = 0; i < kRecords; ++i) {
        std::string a = TheWork().short_keys[i], b = TheWork().long_keys[i];
        int32_t n = files.numbers[i];
        keyed::IndexRemove(files.kit, files.short_index, n, a);
        keyed::IndexRemove(files.kit, files.long_index, n, b);
        keyed::DataErase(files.kit, files.data, n);
      }
      state.PauseTiming();
      if (!files.Sound()) state.SkipWithError("fatal error in the keyed layer");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(RemoveWithTwoEntries)->Unit(benchmark::kMillisecond);

// A record file under the log, as the programs keep it: a quarter of its slots erased, then
// as many appends, which take the freed slots again, last erased first; only the appends are
// timed. Argument 0: erases and appends in one command (the erased slots' links are pending
// bytes); 1: the erases committed first, so the appends read the links from the file.
void ReuseFreedSlotsUnderLog(benchmark::State& state) {
  const bool commit_between = state.range(0) != 0;
  constexpr int kRecordsHere = 4 * kRecords;
  static const std::vector<uint8_t> record(kRecordSize, 'r');
  for (auto _ : state) {
    state.PauseTiming();
    std::string pattern = std::filesystem::temp_directory_path().string() + "/keyed_bench_XXXXXX";
    const std::string dir = mkdtemp(pattern.data()) ? pattern : ".";
    console::Console con;
    console::MemoryStart(con, console::DateTime{});
    keyed::Kit kit;
    keyed::KitInit(kit, forms::FatalReportOn(con));
    keyed::LogOpen(kit, dir + "/TELVARIN.LOG", {dir + "/TELVARIN.DAT"});
    keyed::DataFile data;
    keyed::DataCreate(kit, data, dir + "/TELVARIN.DAT", kRecordSize);
    int32_t n = 0;
    for (int i = 0; i < kRecordsHere; ++i) keyed::DataAppend(kit, data, n, record.data());
    keyed::DataFlush(kit, data);
    for (int i : TheWork().order) keyed::DataErase(kit, data, 1 + i);  // a shuffled quarter
    if (commit_between) keyed::DataFlush(kit, data);
    state.ResumeTiming();
    for (int i = 0; i < kRecords; ++i) keyed::DataAppend(kit, data, n, record.data());
    state.PauseTiming();
    if (kit.halted || con.ended || keyed::DataLength(kit, data) != kRecordsHere + 1)
      state.SkipWithError("the appends did not take the freed slots");
    keyed::DataClose(kit, data);
    keyed::LogClose(kit);
    keyed::KitRelease(kit);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(ReuseFreedSlotsUnderLog)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

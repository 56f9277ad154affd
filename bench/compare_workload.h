// The seeded work that the comparison benchmarks run on the keyed layer and its peers alike:
// N phrase records of 900 bytes with a 9-byte phrase number and a 40-byte phrase text, a tenth
// of each key a repeat of another record's; the finds (a tenth of them misses), the half of the
// records that is deleted, and the record numbers that the re-adds get from the free chain.
//
// Every engine is given exactly these bytes, in this order, so their checksums must agree.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "keyed/file_seam.h"

namespace compare {

constexpr int kRecordSize = 900;
constexpr int kShortKey = 9;         // the phrase number, field 3
constexpr int kLongKey = 40;         // the phrase text, field 7
constexpr int kShortKeyOffset = 28;  // after the prefix and the field's length byte
constexpr int kLongKeyOffset = 61;

// The phases of one run, in the order they run.
enum class Phase { kAppend, kFind9, kFind40, kScan9, kScan40, kDelete, kReadd, kFinish, kCount };
constexpr int kPhaseCount = static_cast<int>(Phase::kCount);

inline const char* PhaseName(Phase phase) {
  static const char* const kNames[kPhaseCount] = {"append",      "find 9-byte",  "find 40-byte",
                                                  "scan 9-byte", "scan 40-byte", "delete half",
                                                  "re-add half", "final flush"};
  return kNames[static_cast<int>(phase)];
}

// How often the work makes its changes durable.
enum class Durability {
  kAtEnd,            // keyed: one flush of the three files at the end; SQLite: one transaction
  kEveryOp,          // keyed: DataFlush and both IndexFlush after every operation
  kSqliteWal,        // SQLite autocommit, synchronous=FULL, journal_mode=WAL
  kSqliteNoJournal,  // SQLite autocommit, synchronous=FULL, journal_mode=OFF
};

constexpr int kSeamKinds = static_cast<int>(keyed::SeamCall::kCount);

// The resident memory of this process, as /proc/self/status tells it: anonymous pages (heap,
// caches) and pages of mapped files, in KiB.
struct MemorySample {
  int64_t anon_kib = 0, file_kib = 0;
};

inline MemorySample SampleMemory() {
  MemorySample sample;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return sample;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    long long kib = 0;
    if (std::sscanf(line, "RssAnon: %lld", &kib) == 1) sample.anon_kib = kib;
    if (std::sscanf(line, "RssFile: %lld", &kib) == 1) sample.file_kib = kib;
  }
  std::fclose(status);
  return sample;
}

// What one phase of one run measured.
struct PhaseResult {
  double seconds = 0;
  uint64_t ops = 0;
  uint64_t checksum = 0;                       // folds in every record number and record read
  std::array<uint64_t, kSeamKinds> seam = {};  // seam calls of the phase (keyed only)
  uint64_t kernel = 0;  // of those, the ones that reached the kernel (not served by a mapping)
  MemorySample memory;  // resident memory at the end of the phase, outside its time
};

// Seam reads of single finds (IndexFindExact, then DataRead on a hit) on a built index: cold
// right after IndexFlush has emptied the cache of that index, warm when repeated at once.
struct FindReads {
  int height = 0;  // levels of the tree, root to leaf
  uint64_t finds = 0;
  uint64_t cold_max = 0, warm_max = 0;
  double cold_mean = 0, warm_mean = 0;
};

struct RunResult {
  std::array<PhaseResult, kPhaseCount> phases;
  FindReads short_reads, long_reads;  // measured when asked for, after the last phase
  bool ok = true;
  std::string error;  // why the run stopped when !ok
};

struct Probe {
  std::string key;
  bool hit = false;
};

struct Workload {
  int n = 0;
  std::vector<std::array<uint8_t, kRecordSize>> records;  // record i+1 is records[i]
  std::vector<std::string> short_keys, long_keys;         // the keys of records[i]
  std::vector<Probe> short_finds, long_finds;             // n finds on each index
  std::vector<int32_t> deletes;  // record numbers, in the order they are deleted
  // The re-add of deletes[j] stores records[deletes[j] - 1] under readd_numbers[j]: the free
  // chain is a stack, so the slots come back last-erased-first.
  std::vector<int32_t> readd_numbers;
};

// splitmix64: small, fast, and the same sequence on every machine.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t Below(uint64_t n) { return Next() % n; }
};

inline void Shuffle(std::vector<int32_t>& v, Random& rng) {
  for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.Below(i)]);
}

// A phrase number as a user types it: digits from the start of the field, blanks after.
inline std::string PhraseNumber(Random& rng) {
  std::string key = std::to_string(1 + rng.Below(999999999));
  key.resize(kShortKey, ' ');
  return key;
}

// A phrase of a few words, blank-padded to the field's 40 characters.
inline std::string PhraseText(Random& rng) {
  static const char* const kWords[] = {
      "HAPPY",  "BIRTHDAY", "WELCOME", "TO",    "THE",    "SHOW",     "OPEN",   "NOW",   "SALE",
      "TODAY",  "ONLY",     "FRESH",   "BREAD", "COFFEE", "AND",      "TEA",    "GOOD",  "MORNING",
      "NIGHT",  "CITY",     "NEWS",    "AT",    "SIX",    "TEN",      "PRICES", "DOWN",  "STAR",
      "LIGHT",  "MUSIC",    "LIVE",    "HALL",  "EXIT",   "LEFT",     "RIGHT",  "DOOR",  "CLOSED",
      "SUNDAY", "MONDAY",   "THANK",   "YOU",   "FOR",    "VISITING", "SEE",    "AGAIN", "SOON",
      "HOT",    "COLD",     "DRINKS",  "PARTY", "ROOM"};
  constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);
  std::string text;
  int words = 3 + static_cast<int>(rng.Below(5));
  for (int w = 0; w < words; ++w) {
    if (!text.empty()) text += ' ';
    text += kWords[rng.Below(kWordCount)];
  }
  text.resize(kLongKey, ' ');
  return text;
}

// Draws n keys with `make`, a tenth of them (n / 10) repeats of another key, and n / 10 more
// keys that are none of them (the misses).
template <typename Make>
void DrawKeys(int n, Random& rng, Make make, std::vector<std::string>& keys,
              std::vector<std::string>& misses) {
  std::unordered_set<std::string> seen;
  keys.assign(n, std::string());
  std::vector<char> repeat(n, 0);
  for (int i = 0; i < n / 10; ++i) repeat[i] = 1;
  for (size_t i = n; i > 1; --i) std::swap(repeat[i - 1], repeat[rng.Below(i)]);
  std::vector<int> distinct;
  for (int i = 0; i < n; ++i) {
    if (repeat[i]) continue;
    std::string key;
    do key = make(rng);
    while (!seen.insert(key).second);
    keys[i] = key;
    distinct.push_back(i);
  }
  for (int i = 0; i < n; ++i)
    if (repeat[i]) keys[i] = keys[distinct[rng.Below(distinct.size())]];
  misses.clear();
  while (static_cast<int>(misses.size()) < n / 10 + 1) {
    std::string key = make(rng);
    if (seen.insert(key).second) misses.push_back(key);
  }
}

inline void PutField(uint8_t* record, int offset, int length, const std::string& text) {
  record[offset] = static_cast<uint8_t>(length);
  std::string padded = text;
  padded.resize(length, ' ');
  std::memcpy(record + offset + 1, padded.data(), length);
}

// A phrase record laid out as the phrase form stores it.
inline void BuildRecord(uint8_t* record, const std::string& number, const std::string& text,
                        Random& rng) {
  std::memset(record, 0, kRecordSize);
  PutField(record, 4, 10, "01-01-1994");
  PutField(record, 15, 11, "12:00:00.00");
  PutField(record, 27, kShortKey, number);
  PutField(record, 37, 2, "01");
  PutField(record, 40, 9, "");
  PutField(record, 50, 9, "");
  PutField(record, 60, kLongKey, text);
  PutField(record, 101, 9, "STANDARD");
  for (int line = 0; line < 9; ++line) {
    std::string shown(78, ' ');
    for (char& c : shown) c = static_cast<char>('A' + rng.Below(26));
    PutField(record, 111 + 79 * line, 78, shown);
  }
  PutField(record, 822, 77, "Depress F1 To Enable ZOOM  - ESC to Exit");
}

inline std::vector<Probe> DrawFinds(int n, const std::vector<std::string>& keys,
                                    const std::vector<std::string>& misses, Random& rng) {
  std::vector<Probe> finds;
  finds.reserve(n);
  for (int i = 0; i < n; ++i) {
    if (i % 10 == 9)
      finds.push_back({misses[rng.Below(misses.size())], false});
    else
      finds.push_back({keys[rng.Below(keys.size())], true});
  }
  for (size_t i = finds.size(); i > 1; --i) std::swap(finds[i - 1], finds[rng.Below(i)]);
  return finds;
}

inline Workload BuildWorkload(int n, uint64_t seed) {
  Workload w;
  w.n = n;
  Random rng{seed};
  std::vector<std::string> short_misses, long_misses;
  DrawKeys(n, rng, PhraseNumber, w.short_keys, short_misses);
  DrawKeys(n, rng, PhraseText, w.long_keys, long_misses);
  w.records.resize(n);
  for (int i = 0; i < n; ++i)
    BuildRecord(w.records[i].data(), w.short_keys[i], w.long_keys[i], rng);
  w.short_finds = DrawFinds(n, w.short_keys, short_misses, rng);
  w.long_finds = DrawFinds(n, w.long_keys, long_misses, rng);
  std::vector<int32_t> numbers(n);
  for (int i = 0; i < n; ++i) numbers[i] = i + 1;
  Shuffle(numbers, rng);
  w.deletes.assign(numbers.begin(), numbers.begin() + n / 2);
  w.readd_numbers.assign(w.deletes.rbegin(), w.deletes.rend());
  return w;
}

// Folds a record number and every byte of the record read under it into a checksum: four
// lanes of 8-byte words, so the fold is not one long chain of multiplies, each step mixing the
// high bits down so that no byte's change can stay out of the result.
inline void Fold(uint64_t& checksum, int32_t number, const uint8_t* record) {
  constexpr uint64_t kPrime = 0x100000001B3ull;
  uint64_t lane[4] = {checksum ^ static_cast<uint32_t>(number), 0x243F6A8885A308D3ull,
                      0x13198A2E03707344ull, 0xA4093822299F31D0ull};
  int at = 0;
  for (; at + 32 <= kRecordSize; at += 32)
    for (int l = 0; l < 4; ++l) {
      uint64_t word;
      std::memcpy(&word, record + at + 8 * l, 8);
      lane[l] = (lane[l] ^ word) * kPrime;
      lane[l] ^= lane[l] >> 29;
    }
  for (; at < kRecordSize; ++at) lane[0] = ((lane[0] ^ record[at]) * kPrime) ^ (lane[0] >> 29);
  uint64_t folded = 0;
  for (uint64_t value : lane) {  // the splitmix64 finisher, then an order-dependent sum
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    folded = folded * kPrime + (value ^ (value >> 31));
  }
  checksum = folded;
}
inline void FoldMiss(uint64_t& checksum) {
  checksum = checksum * 0x100000001B3ull + 0x55;
}

// Runs every phase of the work once, in order, on an engine that is open, timing each phase.
// The engine's side provides, as free functions found by overload: EngineAdd(side, w, i,
// number), EngineFind(side, short_key, probe, record, checksum), EngineScan(side, short_key,
// record, checksum) giving the entries read, EngineDelete(side, w, number), EngineFinish(side),
// EngineError(side), empty while all is well, and EnginePhaseStart and EnginePhaseEnd(side,
// result) for what it counts around a phase. Stops after the first phase that ends in an error
// and returns that error after the phase's name; empty when every phase ran.
template <typename Side>
std::string RunPhases(const Workload& w, Side& side, RunResult& run) {
  std::array<uint8_t, kRecordSize> record;
  for (int p = 0; p < kPhaseCount; ++p) {
    Phase phase = static_cast<Phase>(p);
    PhaseResult& r = run.phases[p];
    EnginePhaseStart(side, r);
    auto start = std::chrono::steady_clock::now();
    switch (phase) {
      case Phase::kAppend:
        for (int i = 0; i < w.n; ++i) EngineAdd(side, w, i, i + 1);
        r.ops = w.n;
        break;
      case Phase::kFind9:
      case Phase::kFind40: {
        const bool short_key = phase == Phase::kFind9;
        const std::vector<Probe>& finds = short_key ? w.short_finds : w.long_finds;
        for (const Probe& probe : finds)
          EngineFind(side, short_key, probe, record.data(), r.checksum);
        r.ops = finds.size();
        break;
      }
      case Phase::kScan9:
      case Phase::kScan40:
        r.ops = EngineScan(side, phase == Phase::kScan9, record.data(), r.checksum);
        break;
      case Phase::kDelete:
        for (int32_t number : w.deletes) EngineDelete(side, w, number);
        r.ops = w.deletes.size();
        break;
      case Phase::kReadd:
        for (size_t j = 0; j < w.deletes.size(); ++j)
          EngineAdd(side, w, w.deletes[j] - 1, w.readd_numbers[j]);
        r.ops = w.deletes.size();
        break;
      case Phase::kFinish:
        EngineFinish(side);
        r.ops = 1;
        break;
      case Phase::kCount:
        break;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.memory = SampleMemory();
    EnginePhaseEnd(side, r);
    std::string error = EngineError(side);
    if (!error.empty()) return std::string(PhaseName(phase)) + ": " + error;
  }
  return "";
}

}  // namespace compare

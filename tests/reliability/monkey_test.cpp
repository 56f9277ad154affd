// Random keys: each program gets a long random sequence of keys (every key of the keyboard:
// characters, control keys, arrows, F1 to F12 with the zooms, previews and utility menus they
// open), arriving at random moments of the virtual clock. After every pass of the main loop the
// program must still run (or have ended the way it may: Esc, or KESTOVA's run-time error on a
// missing load file), and keycheck must find its files sound. The seed is printed so that a
// failure replays (RELIABILITY_SEED=<seed> runs that seed; RELIABILITY_VERBOSE=1 tells every
// pass's last key and message).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "keyed/keyed.h"
#include "tests/reliability/program_driver.h"
#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

using console::Ext;
using console::KeyCode;

constexpr int kKeysPerProgram = 20000;
constexpr int kMostRecords = 300;

uint32_t SeedToUse() {
  if (const char* given = std::getenv("RELIABILITY_SEED")) return std::strtoul(given, nullptr, 10);
  return static_cast<uint32_t>(std::random_device{}());
}

// A key as a user's fingers give them: mostly characters, often moves and function keys,
// seldom Esc (it ends the program) and the rest of the keyboard.
KeyCode RandomKey(std::mt19937& rng) {
  static const uint8_t kScans[] = {console::kScanShiftTab,
                                   59,
                                   60,
                                   61,
                                   62,
                                   63,
                                   64,
                                   65,
                                   66,
                                   67,
                                   68,
                                   console::kScanF11,
                                   console::kScanF12,
                                   console::kScanHome,
                                   console::kScanUp,
                                   console::kScanPgUp,
                                   console::kScanLeft,
                                   console::kScanRight,
                                   console::kScanEnd,
                                   console::kScanDown,
                                   console::kScanPgDn,
                                   console::kScanIns,
                                   console::kScanDel};
  const unsigned roll = rng() % 1000;
  if (roll < 3) return console::kEsc;
  if (roll < 550) return static_cast<KeyCode>(32 + rng() % 95);  // printable
  if (roll < 600) return static_cast<KeyCode>(128 + rng() % 128);
  if (roll < 700) {
    static const uint8_t kControls[] = {console::kCtrlD,
                                        console::kBackspace,
                                        console::kTab,
                                        console::kEnter,
                                        1,
                                        2,
                                        3,
                                        5,
                                        10,
                                        26,
                                        31};
    return kControls[rng() % sizeof kControls];
  }
  if (roll < 990) return Ext(kScans[rng() % sizeof kScans]);
  return Ext(static_cast<uint8_t>(1 + rng() % 255));  // any second code at all
}

// When the next key arrives: mostly at once, at times after a pause that lets a zoom or a
// preview run.
uint64_t RandomGap(std::mt19937& rng) {
  const unsigned roll = rng() % 100;
  if (roll < 80) return rng() % 50;
  if (roll < 97) return rng() % 1000;
  return rng() % 20000;
}

// KESTOVA's glyph files with the blank and the letters in the blank character set (the one a
// phrase typed without a set names), so that TELVARIN's zooms run. Without them the first F1
// ends TELVARIN with error 103, as it must.
void MakeGlyphFiles() {
  ProgramRun glyphs;
  ASSERT_TRUE(StartRun(glyphs, Which::kKestova));
  for (char c : std::string(" ABCDEFGHIJKLMNOPQRSTUVWXYZ#")) {
    ScriptCommand(glyphs,
                  {CommandKind::kAdd, {std::string(9, ' ') + c, std::string(" ##### ") + c}});
    Pass(glyphs);
  }
  ASSERT_EQ(EndRun(glyphs), 0);
}

struct Figures {
  int passes = 0;
  int restarts = 0;         // after Esc, or KESTOVA's end on a load-file error
  int run_time_errors = 0;  // KESTOVA's ends on a load-file error
  int checks = 0;           // keycheck runs that found the files sound
};

void Monkey(Which which, uint32_t seed) {
  std::printf("random keys for %s: seed %u (RELIABILITY_SEED=%u replays it)\n", NameOf(which), seed,
              seed);
  std::mt19937 rng(seed);
  const bool verbose = std::getenv("RELIABILITY_VERBOSE") != nullptr;  // every pass told
  ScratchFolder folder;
  if (which == Which::kTelvarin) MakeGlyphFiles();  // the zoom reads them
  Figures figures;
  std::vector<std::pair<KeyCode, uint64_t>> keys;  // each key and the pause before it
  for (int k = 0; k < kKeysPerProgram; ++k) keys.push_back({RandomKey(rng), RandomGap(rng)});
  size_t next_key = 0;
  // TELVARIN writes an index only at its next flush after a rebuild or a load from the menu:
  // until then its files on disk are allowed to disagree.
  bool unflushed = false;
  while (next_key < keys.size()) {
    ProgramRun run;
    ASSERT_TRUE(StartRun(run, which)) << "seed " << seed << ": the program does not start";
    // The keys not yet used; those left when the program ends go to its next start.
    for (size_t k = next_key; k < keys.size(); ++k)
      console::AddKey(run.con, keys[k].first, keys[k].second);
    bool more = true;
    while (more && !run.con.memory.exhausted) {
      more = Pass(run);
      ++figures.passes;
      if (verbose) {
        std::printf("pass %d: last key %d, message \"%s\"\n", figures.passes,
                    int(run.program().form.LastKey), run.program().form.MessageLine.c_str());
      }
      const std::string what = std::string(NameOf(which)) + ", seed " + std::to_string(seed) +
                               ", pass " + std::to_string(figures.passes);
      if (run.con.ended) {
        ASSERT_FALSE(FileExists("KEYFILE.ERR")) << what << ": a fatal error of the keyed layer:\n"
                                                << ReadFileText("KEYFILE.ERR");
        ASSERT_EQ(which, Which::kKestova) << what << ": the program ended by itself";
        ASSERT_NE(run.con.exit_code, 0) << what << ": ended without a run-time error";
        ++figures.run_time_errors;
        break;
      }
      // A dump followed by loads doubles the records each time: the load file goes once the
      // record file is large, so that the session stays small (a load then finds no file).
      if (keyed::DataLength(run.program().kit, run.program().data) > kMostRecords)
        std::remove(std::string(run.program().table->load_file_name).c_str());
      const uint8_t key = run.program().form.LastKey;
      if (which == Which::kTelvarin && key == console::kScanF10) unflushed = true;
      if (key == console::kScanF1 + 5 || key == console::kScanF1 + 6 || key == console::kScanF1 + 7)
        unflushed = false;  // add, update and delete flush all three files
      if (unflushed) continue;
      const std::vector<std::string> problems = keycheck::CheckProgramFiles(".", CheckOf(which));
      ASSERT_EQ(keycheck::CountDamage(problems), 0)
          << what << " (last key " << int(key) << "): " << problems.front();
      ++figures.checks;
    }
    next_key = keys.size() - run.con.memory.keys.size();
    if (!run.con.ended) {
      EXPECT_EQ(forms::StopProgram(run.program()), 0);
      unflushed = false;
    } else {
      forms::StopProgram(run.program());
    }
    ++figures.restarts;
    const std::vector<std::string> problems = keycheck::CheckProgramFiles(".", CheckOf(which));
    ASSERT_EQ(keycheck::CountDamage(problems), 0)
        << NameOf(which) << ", seed " << seed << ", after the end: " << problems.front();
  }
  const std::vector<std::string> files = {keycheck::SpecOf(CheckOf(which)).data_name};
  keycheck::FileSummary data;
  keycheck::CheckRecordFile(files[0], keycheck::SpecOf(CheckOf(which)).record_size, &data);
  std::printf(
      "random keys for %s: %d keys, %d passes, %d starts, %d ends on a load-file error, %d "
      "sound checks; %d slots in the record file at the end\n",
      NameOf(which), kKeysPerProgram, figures.passes, figures.restarts, figures.run_time_errors,
      figures.checks, data.record_count - 1);
}

TEST(RandomKeys, Kestova) {
  Monkey(Which::kKestova, SeedToUse());
}

TEST(RandomKeys, Telvarin) {
  Monkey(Which::kTelvarin, SeedToUse());
}

}  // namespace
}  // namespace reliability

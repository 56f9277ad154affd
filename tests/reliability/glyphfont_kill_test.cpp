// glyphfont killed while it writes a program's files: `phrases` (into a folder without phrase
// files, into existing ones, and a load refused on its last phrase, which gives up what it
// wrote) and `compile` (new glyph files, a second set into existing ones), each killed with
// SIGKILL at a point of its own progress (progress_kill.h), half of the kills right as a seam
// call returns and half a little after. Then the program starts on what is left (its log's
// recovery) and ends; keycheck finds the files sound, and the load or the compile is there
// whole or not at all: all of it when glyphfont had returned, none of it when it was refused.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "keyed/log.h"
#include "tests/reliability/progress_kill.h"
#include "tests/reliability/reliability_support.h"
#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/keyed_session.h"
#include "tools/glyphfont/phrase_files.h"
#include "tools/keycheck/check.h"

namespace reliability {
namespace {

#ifdef RELIABILITY_SANITIZED
constexpr int kKilledRuns = 10;
#else
constexpr int kKilledRuns = 100;
#endif
constexpr long kMaxKillDelayNs = 20000;
// More records than the log keeps in memory (4 MiB): the load spills, and its records go
// straight to the files before its commit.
constexpr int kLoadedPhrases = 5000;
const console::DateTime kWhen{2024, 3, 7, 14, 5, 9, 30};

enum class Kind { kPhrases, kGlyphs };

struct Case {
  const char* name;
  Kind kind;
  bool existing;  // the folder holds the program's files (with a phrase or a set) before
  bool refused;   // the load's last phrase repeats a number: nothing of it may stay
};

std::vector<std::string> FilesOf(Kind kind) {
  if (kind == Kind::kPhrases) return {"TELVARIN.DAT", "TELVARIN.I3", "TELVARIN.I7"};
  return {"KESTOVA.DAT", "KESTOVA.I3", "KESTOVA.I4"};
}
const char* ProgramOf(Kind kind) {
  return kind == Kind::kPhrases ? "TELVARIN" : "KESTOVA";
}

std::vector<glyphfont::PhraseEntry> Phrases(const std::string& prefix, int count) {
  std::vector<glyphfont::PhraseEntry> phrases;
  for (int i = 1; i <= count; ++i)
    phrases.push_back({prefix + std::to_string(i), "phrase " + std::to_string(i), "S", "", "", ""});
  return phrases;
}

glyphfont::GlyphFont Font(int characters) {
  glyphfont::GlyphFont font;
  for (int c = 0; c < characters; ++c) font.glyphs[static_cast<uint8_t>(32 + c)] = {};
  for (auto& [character, picture] : font.glyphs) {
    picture = glyphfont::BlankPicture();
    picture.rows[character % glyphfont::kRows][character % glyphfont::kColumns] = '#';
  }
  return font;
}

// What the case writes, run with glyphfont's session watched; true when glyphfont answered
// as the case expects (done, or refused).
bool Write(const Case& c, std::string* error) {
  if (c.kind == Kind::kGlyphs) {
    glyphfont::CompileReport report;
    return glyphfont::CompileGlyphs(".", "NEW      ", Font(200), kWhen, &report, error);
  }
  std::vector<glyphfont::PhraseEntry> phrases = Phrases("n", kLoadedPhrases);
  if (c.refused) phrases.push_back(phrases[kLoadedPhrases / 2]);
  return glyphfont::AddPhrases(".", phrases, kWhen, error) != c.refused;
}

Session SessionOf(const Case& c) {
  return [c](Progress& progress) {
    glyphfont::session_watch = [&progress](keyed::Kit& kit) { WatchSeam(progress, kit.seam); };
    BeginStep(progress);
    std::string error;
    const bool ok = Write(c, &error);
    EndStep(progress);
    glyphfont::session_watch = nullptr;
    return ok;
  };
}

// The program's next start and end on what the kill left: its log recovered and emptied.
void StartProgram(Kind kind, const std::string& what) {
  keyed::Kit kit;
  keyed::KitInit(kit);
  keyed::LogOpen(kit, keyed::LogFileName(ProgramOf(kind)), FilesOf(kind));
  keyed::LogClose(kit);
  EXPECT_FALSE(kit.halted) << what << ": the start met error " << kit.last_error;
  keyed::KitRelease(kit);
}

// How many of the case's phrases or glyphs the files hold, -1 when they are not sound.
int Written(Kind kind, const std::string& what) {
  bool any = false;
  for (const std::string& name : FilesOf(kind)) any |= FileExists(name);
  if (!any) return 0;  // a first load stopped before its files' first commit: made afresh
  const std::vector<std::string> problems = keycheck::CheckProgramFiles(
      ".", kind == Kind::kPhrases ? keycheck::Program::kTelvarin : keycheck::Program::kKestova);
  EXPECT_EQ(problems, std::vector<std::string>{}) << what;
  if (!problems.empty()) return -1;
  std::string error;
  int count = 0;
  if (kind == Kind::kPhrases) {
    std::vector<glyphfont::PhraseEntry> phrases;
    EXPECT_TRUE(glyphfont::ReadPhrases(".", &phrases, &error)) << what << ": " << error;
    for (const auto& phrase : phrases) count += phrase.number[0] == 'n';
  } else {
    std::vector<std::string> keys;
    EXPECT_TRUE(glyphfont::ReadGlyphKeys(".", &keys, &error)) << what << ": " << error;
    for (const std::string& key : keys) count += key.compare(0, 9, "NEW      ") == 0;
  }
  return count;
}

class GlyphfontKilled : public testing::TestWithParam<Case> {};

TEST_P(GlyphfontKilled, LeavesTheWholeCommandOrNoneOfIt) {
  const Case& c = GetParam();
  const int whole = c.kind == Kind::kPhrases ? kLoadedPhrases : 200;
  ScratchFolder folder;
  std::map<std::string, std::string> base;
  if (c.existing) {
    std::string error;
    if (c.kind == Kind::kPhrases) {
      ASSERT_TRUE(glyphfont::AddPhrases(".", Phrases("old", 40), kWhen, &error)) << error;
    } else {
      glyphfont::CompileReport report;
      ASSERT_TRUE(glyphfont::CompileGlyphs(".", "OLD      ", Font(60), kWhen, &report, &error))
          << error;
    }
    for (const std::string& name : FilesOf(c.kind)) base[name] = ReadFileText(name);
  }
  const auto restore = [&] {
    folder.Empty();
    for (const auto& [name, bytes] : base) {
      FILE* file = std::fopen(name.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
      std::fclose(file);
    }
  };
  const Session session = SessionOf(c);
  restore();
  const Rehearsal rehearsal = Rehearse(session);
  ASSERT_TRUE(rehearsal.ok) << c.name << ": the session does not run through";
  ASSERT_EQ(Written(c.kind, c.name), c.refused ? 0 : whole);

  const uint32_t seed = CrashSeed();
  std::printf("glyphfont kills, %s: seed %u (RELIABILITY_CRASH_SEED=%u replays them)\n", c.name,
              seed, seed);
  std::mt19937 rng(seed);
  int none = 0, all = 0;
  for (int r = 0; r < kKilledRuns; ++r) {
    const KillPoint kill = RandomKillPoint(rehearsal, rng, kMaxKillDelayNs);
    restore();
    const KilledRun child = RunKilled(session, rehearsal, kill);
    const std::string what = std::string(c.name) + " run " + std::to_string(r) + " (seed " +
                             std::to_string(seed) + ", killed " + Describe(rehearsal, kill) + ")";
    ASSERT_TRUE(child.killed) << what << ": not killed, exit " << child.exit_code;
    ASSERT_FALSE(child.off_script) << what << ": the child's seam calls differ from its rehearsal";
    StartProgram(c.kind, what);
    const int written = Written(c.kind, what);
    if (c.refused) {
      ASSERT_EQ(written, 0) << what << ": a refused load left phrases";
    } else if (child.steps == 1) {
      ASSERT_EQ(written, whole) << what << ": glyphfont had returned";
    } else {
      ASSERT_TRUE(written == 0 || written == whole) << what << ": " << written << " of " << whole;
    }
    if (c.existing && written == 0) {
      for (const auto& [name, bytes] : base)
        ASSERT_EQ(ReadFileText(name), bytes) << what << ": " << name << " is not as it was";
    }
    ++(written == 0 ? none : all);
  }
  std::printf("%s: %d runs left none of it, %d all of it\n", c.name, none, all);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, GlyphfontKilled,
    testing::Values(Case{"phrases into a new folder", Kind::kPhrases, false, false},
                    Case{"phrases added to phrase files", Kind::kPhrases, true, false},
                    Case{"phrases refused at the last one", Kind::kPhrases, true, true},
                    Case{"compile into a new folder", Kind::kGlyphs, false, false},
                    Case{"compile of a second set", Kind::kGlyphs, true, false}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace
}  // namespace reliability

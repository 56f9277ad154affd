/*
 * Drives a program through its keyboard: commands become keystrokes queued on an in-memory
 * console, and passes of the main loop consume them. Plans come from a seeded generator that
 * applies each command to a map of records as it goes, so that updates and deletes name records
 * that exist by then. What reached the disk is read back straight from the record file, without
 * the keyed layer, for comparison with such a map. A run is started first, then scripted and
 * passed in turn, then ended.
 */
#include "tests/reliability/program_driver.h"

#include <fstream>
#include <iterator>
#include <set>

#include "forms/form.h"
#include "glyph/glyph_form.h"
#include "glyph/kestova.h"
#include "phrase/phrase_form.h"
#include "phrase/phrase_program.h"
#include "records/glyph_record.h"

namespace reliability {
namespace {

using console::Ext;
using console::F;

constexpr console::KeyCode kHome = Ext(console::kScanHome);
constexpr int kTelvarinNumberLength = 9;
constexpr int kTelvarinPhraseLength = 40;

// Cuts as well as pads: text longer than `length` loses its end.
std::string Padded(std::string text, size_t length) {
  text.resize(length, ' ');
  return text;
}

const forms::FormTable& FormOf(Which which) {
  return which == Which::kKestova ? glyph::kGlyphForm : phrase::kPhraseForm;
}

int TextField(Which which) {
  return which == Which::kKestova ? glyph::kFirstGridRowField : phrase::kPhraseField;
}

void Type(ProgramRun& run, const std::string& text) {
  console::AddKeys(run.con, text);
}

// From Home: the fields up to and including the followed text, typed at full width.
void TypeRecord(ProgramRun& run, const Known& record) {
  console::AddKey(run.con, kHome);
  if (run.which == Which::kKestova) {
    Type(run, record.key);  // character set (9), then the character: on to picture row 1
    Type(run, record.text);
  } else {
    Type(run, record.key);                                   // phrase number
    Type(run, "01");                                         // speed
    Type(run, std::string(2 * kTelvarinNumberLength, ' '));  // Thru and Next
    Type(run, record.text);                                  // the phrase
  }
}

// Only the first key: enough for a delete, which takes what it removes from the stored record.
void TypeKey(ProgramRun& run, const Known& record) {
  console::AddKey(run.con, kHome);
  Type(run, record.key);
}

// Gives 4 sets times 36 characters, so 144 different keys at most; the planners below never finish
// if asked to hold more at once. The `- 1` leaves out the array's closing zero.
std::string KestovaKey(std::mt19937& rng) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string set = std::string("SET") + static_cast<char>('A' + rng() % 4);
  return Padded(set, glyph::kCharacterSetLength) + kChars[rng() % (sizeof kChars - 1)];
}

// 400 different keys, left-aligned: 37 becomes "37" and seven blanks.
std::string TelvarinKey(std::mt19937& rng) {
  return Padded(std::to_string(1 + rng() % 400), kTelvarinNumberLength);
}

// Adds words until the field is full, then cuts the last one at the field's width.
std::string Text(Which which, std::mt19937& rng) {
  static const char* const kWords[] = {"SUN", "RAIN", "BIG", "SALE", "OPEN", "NOW", "EAT", "## "};
  const size_t length = which == Which::kKestova ? glyph::kGridColumns : kTelvarinPhraseLength;
  std::string text;
  while (text.size() < length) text += std::string(kWords[rng() % 8]) + " ";
  return Padded(text, length);
}

}  // namespace

// The power-loss test appends ".LOG" to this to find the program's log, so it must stay equal to
// the log's base name.
const char* NameOf(Which which) {
  return which == Which::kKestova ? "KESTOVA" : "TELVARIN";
}

keycheck::Program CheckOf(Which which) {
  return which == Which::kKestova ? keycheck::Program::kKestova : keycheck::Program::kTelvarin;
}

// Valid only after StartRun, which sets `which` and creates the matching program; the other
// pointer stays as it was.
forms::Program& ProgramRun::program() {
  return which == Which::kKestova ? *kestova : telvarin->program;
}

bool StartRun(ProgramRun& run, Which which,
              const std::function<void(forms::Program&)>& before_start) {
  run.which = which;
  console::MemoryStart(run.con, console::DateTime{1994, 3, 25, 9, 5, 7, 30});
  if (which == Which::kKestova) {
    run.kestova = std::make_unique<forms::Program>();
    glyph::KestovaInit(*run.kestova, run.con);
  } else {
    run.telvarin = std::make_unique<phrase::Telvarin>();
    phrase::TelvarinInit(*run.telvarin, run.con);
  }
  // After the init but before the start, so that an observer put on the file seam here sees the
  // opens and can tie each handle to its name.
  if (before_start) before_start(run.program());
  return forms::StartProgram(run.program());
}

bool Pass(ProgramRun& run) {
  return forms::RunPass(run.program());
}

// Queues Esc and runs passes until one answers false or the console has ended. The stop follows in
// both cases, and its error code is the answer.
int EndRun(ProgramRun& run) {
  console::AddKey(run.con, console::kEsc);
  while (!run.con.ended && forms::RunPass(run.program())) {
  }
  return forms::StopProgram(run.program());
}

// Only queues keys; the files change when a later Pass takes them.
void ScriptCommand(ProgramRun& run, const Command& command) {
  switch (command.kind) {
    case CommandKind::kAdd:
      TypeRecord(run, command.record);
      console::AddKey(run.con, F(6));
      break;
    case CommandKind::kUpdate:
      TypeRecord(run, command.record);
      console::AddKey(run.con, F(7));
      break;
    case CommandKind::kDelete:
      TypeKey(run, command.record);
      console::AddKey(run.con, F(8));
      break;
  }
}

void ScriptRebuilds(ProgramRun& run) {
  const int tabs_to_second = run.which == Which::kKestova ? 1 : 4;
  console::AddKey(run.con, F(10));
  // Home comes before each choice so that the tabs below count from a fixed field.
  console::AddKey(run.con, kHome);
  console::AddKey(run.con, F(1));
  console::AddKey(run.con, F(10));
  console::AddKey(run.con, kHome);
  for (int i = 0; i < tabs_to_second; ++i) console::AddKey(run.con, console::kTab);
  console::AddKey(run.con, F(1));
}

std::vector<Command> PlanCommands(Which which, uint32_t seed, int count,
                                  const std::map<std::string, Known>& start) {
  std::mt19937 rng(seed);
  std::map<std::string, Known> records = start;
  std::vector<Command> plan;
  while (static_cast<int>(plan.size()) < count) {
    const unsigned roll = rng() % 10;
    Command command;
    // Rolls 0 to 3 add, 4 to 6 update, 7 to 9 delete. With no records left any roll adds, which
    // also keeps the modulo below from dividing by zero.
    if (records.empty() || roll < 4) {
      std::string key;
      do {
        key = which == Which::kKestova ? KestovaKey(rng) : TelvarinKey(rng);
      } while (records.count(key));
      command = {CommandKind::kAdd, {key, Text(which, rng)}};
    } else {
      auto it = records.begin();
      std::advance(it, rng() % records.size());
      // An update keeps the key and changes only the text.
      command = roll < 7 ? Command{CommandKind::kUpdate, {it->first, Text(which, rng)}}
                         : Command{CommandKind::kDelete, it->second};
    }
    Apply(command, records);
    plan.push_back(command);
  }
  return plan;
}

std::vector<Command> PlanAdds(Which which, uint32_t seed, int count) {
  std::mt19937 rng(seed);
  std::set<std::string> used;
  std::vector<Command> plan;
  while (static_cast<int>(plan.size()) < count) {
    const std::string key = which == Which::kKestova ? KestovaKey(rng) : TelvarinKey(rng);
    // A repeated key is drawn again and not counted, so the plan holds exactly `count` distinct
    // keys.
    if (!used.insert(key).second) continue;
    plan.push_back({CommandKind::kAdd, {key, Text(which, rng)}});
  }
  return plan;
}

// Add and update are alike here: the whole record replaces what the key held. Deleting an absent
// key changes nothing.
void Apply(const Command& command, std::map<std::string, Known>& records) {
  if (command.kind == CommandKind::kDelete) {
    records.erase(command.record.key);
  } else {
    records[command.record.key] = command.record;
  }
}

// Sees only what is on disk, so changes must be flushed first. A missing file gives an empty map,
// and a partial slot at the end is ignored.
std::map<int32_t, Known> LiveRecords(Which which) {
  const keycheck::ProgramSpec& layout = keycheck::SpecOf(CheckOf(which));
  std::ifstream in(layout.data_name, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  const size_t size = static_cast<size_t>(layout.record_size);
  const int32_t count = static_cast<int32_t>(bytes.size() / size);
  std::map<int32_t, Known> live;
  if (count < 1) return live;
  // Reads four bytes, lowest first: 5, 1, 0, 0 gives 261.
  auto link = [&](size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
  };
  std::set<int32_t> freed;
  // Slot 0 starts with the head of the free chain, and each freed slot with the next link. If 0
  // links to 5, 5 to 2 and 2 to 0, slots 5 and 2 are free. A link out of range or already visited
  // also ends the walk, so a damaged chain can neither read past the bytes nor loop.
  for (int32_t next = link(0); next >= 1 && next < count && !freed.count(next);
       next = link(next * size)) {
    freed.insert(next);
  }
  const forms::FormTable& form = FormOf(which);
  for (int32_t n = 1; n < count; ++n) {
    if (freed.count(n)) continue;
    const auto* record = reinterpret_cast<const uint8_t*>(bytes.data()) + n * size;
    std::string key = forms::FieldText(form, record, 3);
    // Set, then character, in the order KestovaKey joins them, so that the keys compare with
    // planned ones.
    if (which == Which::kKestova) key += forms::FieldText(form, record, glyph::kCharacterField);
    live[n] = {key, forms::FieldText(form, record, TextField(which))};
  }
  return live;
}

}  // namespace reliability

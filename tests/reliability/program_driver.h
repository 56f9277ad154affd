// Both programs driven in-process on the in-memory console, in the current directory, by the
// keys a user presses: the record commands as keystrokes, the utility menu's rebuilds, and a
// plan of commands made from a seed that the crash tests replay in a child process.
//
// A record is named by its first key (KESTOVA: character set and character; TELVARIN: phrase
// number) and carries one text the tests follow (KESTOVA: picture row 1; TELVARIN: the phrase,
// which is also the key of "TELVARIN.I7").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "forms/program.h"
#include "phrase/telvarin.h"
#include "tools/keycheck/check.h"

namespace reliability {

enum class Which { kTelvarin, kKestova };

const char* NameOf(Which which);
keycheck::Program CheckOf(Which which);

// One run of a program on a fresh memory console.
struct ProgramRun {
  Which which = Which::kKestova;
  console::Console con;
  std::unique_ptr<phrase::Telvarin> telvarin;  // TELVARIN's F1 refers into it: kept in place
  std::unique_ptr<forms::Program> kestova;
  forms::Program& program();
};

// Sets up `run` for `which` and starts the program in the current directory; false when it
// ended during start-up. `before_start`, when given, sees the program before it starts (to
// watch its file seam, say).
bool StartRun(ProgramRun& run, Which which,
              const std::function<void(forms::Program&)>& before_start = {});
// One pass of the main loop with what is scripted; false when no further pass is wanted.
bool Pass(ProgramRun& run);
// Esc, then the shutdown; the exit code.
int EndRun(ProgramRun& run);

// What the tests know of a record.
struct Known {
  std::string key;   // the first key, at its full length
  std::string text;  // the followed text, at its field's full length
};

enum class CommandKind { kAdd, kUpdate, kDelete };
struct Command {
  CommandKind kind;
  Known record;  // add and update: the record afterwards; delete: the record deleted
};

// Scripts the keys of `command` (fields typed from Home, then F6, F7 or F8); one pass runs it.
void ScriptCommand(ProgramRun& run, const Command& command);
// Scripts the utility menu's rebuild of both indexes (F10, the cursor onto each key field,
// F1); two passes run it.
void ScriptRebuilds(ProgramRun& run);

// A plan of `count` commands from `seed`, valid in order from the records `start` (adds of new
// keys, updates and deletes of keys in use): the same plan on every call with the same seed.
std::vector<Command> PlanCommands(Which which, uint32_t seed, int count,
                                  const std::map<std::string, Known>& start);
// `count` adds of distinct new keys from `seed`.
std::vector<Command> PlanAdds(Which which, uint32_t seed, int count);
// `records` after `command`.
void Apply(const Command& command, std::map<std::string, Known>& records);

// The key and the followed text of every live record of the files in the current directory
// (slots 1..count-1 not on the free chain), read byte by byte; keyed by record number.
std::map<int32_t, Known> LiveRecords(Which which);

}  // namespace reliability

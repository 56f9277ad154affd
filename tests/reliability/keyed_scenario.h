// A fixed session of some 120 record commands (some 700 keyed operations) on KESTOVA's three
// files and its log, run through the keyed layer as the programs run them: an add is a look-up,
// an append, an insert into each index and the commit of the three files; an update re-keys (remove
// and insert in each index whose key changed) and rewrites; a delete removes both entries and
// erases the slot. The session splits and merges pages, grows trees and shrinks them, reuses the
// free chains, and ends and starts the program once in the middle.
//
// While it runs it keeps the records as they stand after each command that finished with its
// flushes (`committed`), and which record the command in progress touches, so that a test can
// tell what an interrupted session must still hold.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "keyed/keyed.h"
#include "tools/keycheck/check.h"

namespace reliability {

constexpr int kRecordSize = 183;  // KESTOVA's
constexpr const char* kLogName = "KESTOVA.LOG";

using Record = std::vector<uint8_t>;

// The program's state: console, kit, its three files.
struct KeyedProgram {
  console::Console con;
  keyed::Kit kit;
  keyed::DataFile data;
  keyed::IndexFile indexes[2];
};

// What a session has done so far.
struct SessionLog {
  std::map<int32_t, Record> committed;  // live records after the last finished command
  int commands_finished = 0;
  int32_t touched = 0;  // the record the command in progress changes (0: none yet known)
};

// KESTOVA's file layout (names, key lengths, where the keys lie in a record).
const keycheck::ProgramSpec& Layout();

// The key of index `i` (0 or 1) in `record`.
std::string KeyOf(const Record& record, int i);

// Starts `program` on a fresh in-memory console: the kit, the log (its recovery), then
// open-or-create of the record file and of each index and a commit, as the program frame does.
void StartProgram(KeyedProgram& program);
// Ends it as the program frame does: the commit, then closes the three files and the log,
// then releases the kit. After a fatal error the closes write nothing.
void StopProgram(KeyedProgram& program);

// Runs the whole session from an empty folder (the three files must not exist), stopping at
// the first fatal error. `log` follows it. Answers whether it ran to the end without one.
bool RunSession(KeyedProgram& program, SessionLog& log);

// The number of commands of a whole session, and the most records it holds at once (before
// its deletes; its later adds go into the slots they freed).
int SessionLength();
constexpr int kSessionPeakRecords = 56;

}  // namespace reliability

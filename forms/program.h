// The program frame and the record commands: one generic engine that both programs run with
// their own constant tables. A program hands over its `ProgramTable` (form, file names, keys,
// and the few places where the two programs differ, as data) and, optionally, its own F1
// command and the utility menu of F10; the engine opens the files, paints the form and runs
// passes of the main loop until a pass ends with Esc.
//
// One pass: the time into field 2 and the date into field 1, ShowRecord, FieldInput,
// TakeRecord, row 25 blanked, RunCommand, the prompt line set again, MessageLine in red on
// row 25 at the message column. Every loop also stops once the console reports that the
// program ended (a fatal error of the keyed-file layer), so a test gets control back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "forms/form.h"
#include "keyed/keyed.h"

namespace forms {

constexpr int kIndexCount = 2;
constexpr int kDateField = 1;  // both forms keep the date and the time in fields 1 and 2
constexpr int kTimeField = 2;

// Messages of the frame and the commands.
constexpr std::string_view kDatabaseFailed = "Database Could Not Be opened/Created";
constexpr std::string_view kIndexFailed = "Index Could Not Be opened/Created";
constexpr std::string_view kRecordFound = "Record Found";
constexpr std::string_view kRecordNotFound = "Record Not Found";
constexpr std::string_view kNextFound = "Next Record Found";
constexpr std::string_view kEndReached = "The End of the Database Has Been Reached";
constexpr std::string_view kPrevFound = "Prev Record Found";
constexpr std::string_view kBeginningReached = "The Begining of the Database Has Been reached";
constexpr std::string_view kSearchFound = "Search Record Found";
constexpr std::string_view kSearchNotFound = "Search Record Not Found";
constexpr std::string_view kDuplicateRecord = "Duplicate Record";
constexpr std::string_view kRecordAdded = "Record Has Been Added";
constexpr std::string_view kUpdateNotFound = "Update Record Not Found";
constexpr std::string_view kRecordUpdated = "Record Has Been Updated";
constexpr std::string_view kDeleteNotFound = "Delete Record Not Found";
constexpr std::string_view kRecordDeleted = "Record Has Been Deleted";
constexpr std::string_view kNotOnIndexField = "Cursor not on Index Field";

// One of a program's two indexes. Its key text is the characters of `key_text_fields` (one
// or two fields, 0 marks an unused entry) at their full length, joined in order.
struct IndexTable {
  std::string_view file_name;  // "TELVARIN.I3"
  uint8_t key_length;          // the length of the key text
  int key_field;               // the cursor on this field selects this index
  int key_text_fields[2];
};

// Where List writes the rows of the screen image.
enum class ListTarget {
  kPrinter,  // appended to LPT1
  kScreen,   // written at the cursor through the console: the form scrolls away
};

// Everything about a program that does not change while it runs. Both indexes allow
// duplicate keys. The record size is the form's `RecordSizeOf`.
struct ProgramTable {
  std::string_view name;              // "TELVARIN"
  const FormTable* form;              // not owned
  std::string_view data_file_name;    // "TELVARIN.DAT"
  std::string_view reload_file_name;  // the name the load of the utility menu reopens it by
  std::string_view load_file_name;    // the utility menu's raw block file, "TELVARIN.Lod"
  IndexTable indexes[kIndexCount];    // first, second
  int prompt_field;                   // 0: the program keeps no prompt in a field
  std::string_view prompt_text;       // set into it at start-up and after every command
  int add_update_prompt_blanks;       // Add and Update first set the prompt to this many blanks
  int changed_record_field;           // CurField after Add, Update, Delete; 0: left as it is
  bool update_delete_first_index;     // Update and Delete always use the first index
  ListTarget list_target;
  bool flush_after_rebuild;  // RebuildIndex ends with DataFlush and IndexFlush of both indexes
};

struct Program;
// A program's own command: runs inside RunCommand and leaves its result in MessageLine.
using ProgramCommand = std::function<void(Program&)>;

// The state of one program for the whole run: build it with ProgramInit, set the commands,
// then RunProgram (or StartProgram, RunPass..., StopProgram). A fresh Program is a fresh run.
struct Program {
  const ProgramTable* table = nullptr;  // not owned
  console::Console* con = nullptr;      // not owned
  keyed::Kit kit;
  FormState form;
  keyed::DataFile data;
  keyed::IndexFile indexes[kIndexCount];
  std::string date_text;  // of the current pass, as set into fields 1 and 2
  std::string time_text;
  // F1: the program's own command (the zoom, the glyph preview). Empty: nothing runs and the
  // message stays blank.
  ProgramCommand f1_command;
  // F10: the utility menu. Empty: nothing runs and the message stays blank.
  ProgramCommand utility_menu;
  // One program per folder: the descriptor of the record file that holds this program's
  // exclusive advisory lock (flock) from start-up to shutdown; -1 when none is held.
  int folder_lock = -1;
  // Why the program ended at start-up without touching its files ("TELVARIN.DAT is in use by
  // another program"); empty when it ran. The caller shows it once the terminal is restored.
  std::string refusal;
};

constexpr int kExitInUse = 2;  // the exit code of a program whose files another one holds

// --- The frame -------------------------------------------------------------------------------

// Binds `program` to its table and console; opens nothing, paints nothing.
void ProgramInit(Program& program, const ProgramTable& table, console::Console& con);

// Start-up: KitInit, the folder's lock, the log opened (keyed::LogOpen: recovery first),
// OpenDataFile, OpenIndexes, a commit of what creating files wrote, PaintForm, the failure
// message of the opening (if any) in red on row 25 at the message column, the prompt set,
// MessageLine blank. False when the program ended during start-up (a fatal error), and when
// another program holds the lock on the record file: then `refusal` says so and no file is
// opened, read or written (a record file this program has just created aside). Read-only
// users of the files (a zoom's glyph files, keycheck) take no lock and are never refused.
bool StartProgram(Program& program);

// One pass of the main loop. True when another pass is to follow: false after a pass that
// ended with Esc, and as soon as the console reports the program ended (the pass then stops
// where it is and writes nothing more).
bool RunPass(Program& program);

// Shutdown: white, the screen cleared, FlushFiles, the record file and then both indexes
// closed, the log emptied and closed (keyed::LogClose), the kit released, the folder's lock let
// go. Returns the exit code: 0, or the one the console recorded when the program ended through a
// fatal error (then nothing is flushed or closed and the screen keeps the report), or kExitInUse
// after a refusal (nothing is drawn or touched).
int StopProgram(Program& program);

// StartProgram, passes until one returns false, StopProgram; returns the exit code.
int RunProgram(Program& program);

// Opens the record file (DataOpen, else DataCreate, at the form's record size). A file that is
// there but cannot be opened is not created afresh, which would empty it. On failure
// MessageLine becomes kDatabaseFailed and the answer is false.
bool OpenDataFile(Program& program);
// Opens both indexes in order (IndexOpen, else IndexCreate; duplicates allowed). An index file
// that is there but cannot be opened (a folder of that name, its permissions, a read error) is
// left as it is and ends the program through the fatal report with the open's error number
// and the file's name. When one can be neither opened nor created MessageLine becomes
// kIndexFailed and the answer is false.
bool OpenIndexes(Program& program);
void CloseDataFile(Program& program);  // DataClose
void CloseIndexes(Program& program);   // IndexClose of the first, then the second index
// The commit of a command: the record file and both indexes as one unit (keyed::FlushTogether,
// one sync of the program's log): after it the files on disk agree with each other.
void FlushFiles(Program& program);

// The texts a pass sets into fields 2 and 1: hours, minutes, seconds and hundredths, each two
// places with a blank before a single digit, joined by ":" (" 9: 5: 7:30"); the year, "/",
// the month in two places, "/", the day without padding, filled up with blanks to 10
// characters ("1994/ 3/7 ").
std::string TimeText(const console::DateTime& now);
std::string DateText(const console::DateTime& now);

// --- The record commands ---------------------------------------------------------------------

// Runs the command LastKey names: Enter Get, F2/PgDn Next, F3/PgUp Prev, F4 Find, F5 List,
// F6 Add, F7 Update, F8 Delete, F1 the program's own command, F10 the utility menu; any other
// key runs nothing and touches no file. The index is the second one when CurField is its key
// field, else the first. Commands that change the files flush all three at their end. Leaves
// its result in MessageLine (List and a key without a command leave it as it is).
void RunCommand(Program& program);

// Rebuilds the index whose key field is `field`: created afresh, then the key text of every
// record in use (slots 1..DataLength-1 not on the record file's free chain) inserted with
// its record number. Leaves the last record read in CurrentRecord (unchanged when there is
// none). Not a key field: MessageLine becomes kNotOnIndexField and nothing changes. A free
// chain that leaves the file or loops is followed no further than that.
void RebuildIndex(Program& program, int field);
// Rebuilds both indexes from one reading of the record file, leaving what RebuildIndex of the
// first key field and then of the second leaves.
void RebuildIndexes(Program& program);

// The key text `record` gives the index `index` (0 first, 1 second).
std::string KeyText(const Program& program, const uint8_t* record, int index);

// The index (0, 1) whose key field `field` is; -1 when it is the key field of neither.
int IndexOfKeyField(const ProgramTable& table, int field);

}  // namespace forms

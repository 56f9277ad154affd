// The record commands of the key line (the rebuild of an index is in rebuild.cpp).
#include <cstring>
#include <string>
#include <vector>

#include "forms/program.h"

namespace forms {
namespace {

// What a record command finds before it acts: whether the look-up found an entry, and the
// record it names.
struct LookUpResult {
  bool found = false;
  int32_t record_number = 0;
};

// The look-up a command starts with, on the index the cursor chooses.
enum class LookUp {
  kNone,      // the command runs without one (and without choosing an index)
  kExact,     // IndexFindExact on the form's key text
  kStepNext,  // IndexStepNext
  kStepPrev,  // IndexStepPrev
  kSearch,    // on a key field IndexFindAtLeast, elsewhere IndexFindExact
};

// A record command: its look-up and what it does with the result. Commands that change the
// files first put the cursor on the table's changed-record field (that chooses the index),
// and flush the files at their end.
struct Command {
  LookUp look_up = LookUp::kNone;
  bool changes_files = false;
  bool first_index_by_table = false;  // `update_delete_first_index` puts it on the first index
  // With a log, the command's work (the utility menu's rebuild or load) ends in a commit even
  // where the program's table does not flush after it, so that it is one unit.
  bool commits_under_log = false;
  void (*run)(Program& program, const LookUpResult& result) = nullptr;
};

void SetPromptBlanks(Program& program) {
  const ProgramTable& table = *program.table;
  if (table.prompt_field != 0 && table.add_update_prompt_blanks > 0) {
    SetFieldText(program.form, table.prompt_field,
                 std::string(table.add_update_prompt_blanks, ' '));
  }
}

void List(Program& program) {
  std::string rows;
  for (int row = 1; row <= console::kRows; ++row) {
    rows += ImageRow(program.form.ScreenImage, row);
    rows += "\r\n";
  }
  if (program.table->list_target == ListTarget::kPrinter) {
    std::string error;
    if (!console::PrinterWrite(rows, &error)) {
      program.form.MessageLine = ("List Not Printed - " + error).substr(0, kMessageWidth);
    }
  } else {
    console::Write(*program.con, rows);
  }
}

void Add(Program& program, const LookUpResult& same_key) {
  keyed::Kit& kit = program.kit;
  FormState& form = program.form;
  if (same_key.found) {
    form.MessageLine = kDuplicateRecord;
    return;
  }
  SetPromptBlanks(program);
  int32_t record_number = 0;
  keyed::DataAppend(kit, program.data, record_number, form.CurrentRecord);
  for (int i = 0; i < kIndexCount; ++i) {
    std::string key = KeyText(program, form.CurrentRecord, i);
    keyed::IndexInsert(kit, program.indexes[i], record_number, key);
  }
  form.MessageLine = kRecordAdded;
}

void Update(Program& program, const LookUpResult& existing) {
  keyed::Kit& kit = program.kit;
  FormState& form = program.form;
  if (!existing.found) {
    form.MessageLine = kUpdateNotFound;
    return;
  }
  const int32_t record_number = existing.record_number;
  // The stored record gives the old key texts and keeps its prefix; the form gives the rest.
  keyed::DataRead(kit, program.data, record_number, form.CurrentRecord);
  std::string old_keys[kIndexCount];
  for (int i = 0; i < kIndexCount; ++i) old_keys[i] = KeyText(program, form.CurrentRecord, i);
  TakeRecord(form);
  SetPromptBlanks(program);
  keyed::DataWrite(kit, program.data, record_number, form.CurrentRecord);
  for (int i = 0; i < kIndexCount; ++i) {
    std::string new_key = KeyText(program, form.CurrentRecord, i);
    if (new_key == old_keys[i]) continue;
    int32_t removed = record_number;
    keyed::IndexRemove(kit, program.indexes[i], removed, old_keys[i]);
    keyed::IndexInsert(kit, program.indexes[i], record_number, new_key);
  }
  form.MessageLine = kRecordUpdated;
}

void Delete(Program& program, const LookUpResult& existing) {
  keyed::Kit& kit = program.kit;
  FormState& form = program.form;
  if (!existing.found) {
    form.MessageLine = kDeleteNotFound;
    return;
  }
  const int32_t record_number = existing.record_number;
  // The keys to remove are the stored record's, whatever the form shows now.
  uint8_t stored[kMaxRecordSize] = {};
  keyed::DataRead(kit, program.data, record_number, stored);
  for (int i = 0; i < kIndexCount; ++i) {
    std::string key = KeyText(program, stored, i);
    int32_t removed = record_number;
    keyed::IndexRemove(kit, program.indexes[i], removed, key);
  }
  keyed::DataErase(kit, program.data, record_number);
  form.MessageLine = kRecordDeleted;
  BlankRecord(form);
}

// Get, Next, Prev and Find: the record found is read into the form.
void ShowLookUp(Program& program, const LookUpResult& result, std::string_view found,
                std::string_view not_found) {
  if (result.found) {
    keyed::DataRead(program.kit, program.data, result.record_number, program.form.CurrentRecord);
    program.form.MessageLine = found;
  } else {
    program.form.MessageLine = not_found;
  }
}

void Get(Program& program, const LookUpResult& result) {
  ShowLookUp(program, result, kRecordFound, kRecordNotFound);
}
void Next(Program& program, const LookUpResult& result) {
  ShowLookUp(program, result, kNextFound, kEndReached);
}
void Prev(Program& program, const LookUpResult& result) {
  ShowLookUp(program, result, kPrevFound, kBeginningReached);
}
void Find(Program& program, const LookUpResult& result) {
  ShowLookUp(program, result, kSearchFound, kSearchNotFound);
}
void ListScreen(Program& program, const LookUpResult&) {
  List(program);
}
void OwnCommand(Program& program, const LookUpResult&) {
  if (program.f1_command) program.f1_command(program);
}
void UtilityMenu(Program& program, const LookUpResult&) {
  if (program.utility_menu) program.utility_menu(program);
}

constexpr Command kGet = {.look_up = LookUp::kExact, .run = Get};
constexpr Command kNext = {.look_up = LookUp::kStepNext, .run = Next};
constexpr Command kPrev = {.look_up = LookUp::kStepPrev, .run = Prev};
constexpr Command kFind = {.look_up = LookUp::kSearch, .run = Find};
constexpr Command kList = {.look_up = LookUp::kNone, .run = ListScreen};
constexpr Command kAdd = {.look_up = LookUp::kExact, .changes_files = true, .run = Add};
constexpr Command kUpdate = {
    .look_up = LookUp::kExact, .changes_files = true, .first_index_by_table = true, .run = Update};
constexpr Command kDelete = {
    .look_up = LookUp::kExact, .changes_files = true, .first_index_by_table = true, .run = Delete};
constexpr Command kOwn = {.look_up = LookUp::kNone, .run = OwnCommand};
constexpr Command kMenu = {.look_up = LookUp::kNone, .commits_under_log = true, .run = UtilityMenu};

// The keys of the key line. Any other key (Esc, F9, a character key such as Ctrl-D) runs
// nothing.
constexpr struct {
  uint8_t key;
  const Command* command;
} kKeyCommands[] = {
    {console::kEnter, &kGet},         {console::kScanF1, &kOwn},
    {console::kScanF1 + 1, &kNext},   {console::kScanPgDn, &kNext},
    {console::kScanF1 + 2, &kPrev},   {console::kScanPgUp, &kPrev},
    {console::kScanF1 + 3, &kFind},   {console::kScanF1 + 4, &kList},
    {console::kScanF1 + 5, &kAdd},    {console::kScanF1 + 6, &kUpdate},
    {console::kScanF1 + 7, &kDelete}, {console::kScanF10, &kMenu},
};

const Command* CommandOfKey(uint8_t key) {
  for (const auto& entry : kKeyCommands) {
    if (entry.key == key) return entry.command;
  }
  return nullptr;
}

// The command's look-up on the index the cursor field chooses, with the form's key text.
LookUpResult LookUpFor(Program& program, const Command& command) {
  const ProgramTable& table = *program.table;
  FormState& form = program.form;
  keyed::Kit& kit = program.kit;
  if (command.changes_files && table.changed_record_field != 0) {
    form.CurField = table.changed_record_field;
  }
  int index = form.CurField == table.indexes[1].key_field ? 1 : 0;
  if (command.first_index_by_table && table.update_delete_first_index) index = 0;
  keyed::IndexFile& chosen = program.indexes[index];
  std::string key = KeyText(program, form.CurrentRecord, index);
  LookUpResult result;
  switch (command.look_up) {
    case LookUp::kNone:
      return result;
    case LookUp::kExact:
      keyed::IndexFindExact(kit, chosen, result.record_number, key);
      break;
    case LookUp::kStepNext:
      keyed::IndexStepNext(kit, chosen, result.record_number, key);
      break;
    case LookUp::kStepPrev:
      keyed::IndexStepPrev(kit, chosen, result.record_number, key);
      break;
    case LookUp::kSearch:
      if (IndexOfKeyField(table, form.CurField) >= 0) {
        keyed::IndexFindAtLeast(kit, chosen, result.record_number, key);
      } else {
        keyed::IndexFindExact(kit, chosen, result.record_number, key);
      }
      break;
  }
  result.found = kit.StatusOk;
  return result;
}

// Whether the record file and both indexes are open (a reopen by the menu may have failed).
bool AllOpen(const Program& program) {
  if (program.data.handle < 0) return false;
  for (const keyed::IndexFile& index : program.indexes)
    if (index.pages.handle < 0) return false;
  return true;
}

}  // namespace

int IndexOfKeyField(const ProgramTable& table, int field) {
  for (int i = 0; i < kIndexCount; ++i) {
    if (table.indexes[i].key_field == field) return i;
  }
  return -1;
}

std::string KeyText(const Program& program, const uint8_t* record, int index) {
  std::string key;
  for (int field : program.table->indexes[index].key_text_fields) {
    if (field != 0) key += FieldText(*program.table->form, record, field);
  }
  return key;
}

void RunCommand(Program& program) {
  const Command* command = CommandOfKey(program.form.LastKey);
  if (command == nullptr) return;
  LookUpResult result;
  if (command->look_up != LookUp::kNone) result = LookUpFor(program, *command);
  command->run(program, result);
  if (command->changes_files) {
    FlushFiles(program);
  } else if (command->commits_under_log && program.kit.log && !program.con->ended &&
             AllOpen(program)) {
    // The files are current after it. A command that changed nothing commits nothing; one that
    // left a file closed (a reopen that failed) leaves the commit to the close.
    FlushFiles(program);
  }
}

}  // namespace forms

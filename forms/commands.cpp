// The record commands of the key line (the rebuild of an index is in rebuild.cpp).
#include <cstring>
#include <string>
#include <vector>

#include "forms/program.h"

namespace forms {
namespace {

enum class Command { kNone, kGet, kNext, kPrev, kFind, kList, kAdd, kUpdate, kDelete, kOwn, kMenu };

Command CommandOf(uint8_t last_key) {
  switch (last_key) {
    case console::kEnter:
      return Command::kGet;
    case console::kScanF1:
      return Command::kOwn;
    case console::kScanF1 + 1:
    case console::kScanPgDn:
      return Command::kNext;
    case console::kScanF1 + 2:
    case console::kScanPgUp:
      return Command::kPrev;
    case console::kScanF1 + 3:
      return Command::kFind;
    case console::kScanF1 + 4:
      return Command::kList;
    case console::kScanF1 + 5:
      return Command::kAdd;
    case console::kScanF1 + 6:
      return Command::kUpdate;
    case console::kScanF1 + 7:
      return Command::kDelete;
    case console::kScanF10:
      return Command::kMenu;
    default:
      return Command::kNone;  // Esc, F9, a character key (Ctrl-D), ...
  }
}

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
    console::PrinterWrite(rows);
  } else {
    console::Write(*program.con, rows);
  }
}

void Add(Program& program) {
  keyed::Kit& kit = program.kit;
  FormState& form = program.form;
  if (kit.StatusOk) {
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

void Update(Program& program, int32_t record_number) {
  keyed::Kit& kit = program.kit;
  FormState& form = program.form;
  if (!kit.StatusOk) {
    form.MessageLine = kUpdateNotFound;
    return;
  }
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

void Delete(Program& program, int32_t record_number) {
  keyed::Kit& kit = program.kit;
  FormState& form = program.form;
  if (!kit.StatusOk) {
    form.MessageLine = kDeleteNotFound;
    return;
  }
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
  const ProgramTable& table = *program.table;
  FormState& form = program.form;
  keyed::Kit& kit = program.kit;
  const Command command = CommandOf(form.LastKey);
  switch (command) {
    case Command::kNone:
      return;
    case Command::kOwn:
      if (program.f1_command) program.f1_command(program);
      return;
    case Command::kMenu:
      if (program.utility_menu) program.utility_menu(program);
      // With a log the menu's work ends in a commit whatever the table says: a rebuild or a
      // load is then one unit, and the files are current after it. A menu that changed
      // nothing commits nothing; one that left a file closed (a reopen that failed) leaves the
      // commit to the close.
      if (kit.log && !program.con->ended && AllOpen(program)) FlushFiles(program);
      return;
    default:
      break;
  }
  const bool changes =
      command == Command::kAdd || command == Command::kUpdate || command == Command::kDelete;
  if (changes && table.changed_record_field != 0) form.CurField = table.changed_record_field;

  const bool on_key_field = IndexOfKeyField(table, form.CurField) >= 0;
  int index = form.CurField == table.indexes[1].key_field ? 1 : 0;
  if ((command == Command::kUpdate || command == Command::kDelete) &&
      table.update_delete_first_index) {
    index = 0;
  }
  keyed::IndexFile& chosen = program.indexes[index];
  std::string key = KeyText(program, form.CurrentRecord, index);
  int32_t record_number = 0;
  switch (command) {
    case Command::kGet:
    case Command::kAdd:
    case Command::kUpdate:
    case Command::kDelete:
      keyed::IndexFindExact(kit, chosen, record_number, key);
      break;
    case Command::kNext:
      keyed::IndexStepNext(kit, chosen, record_number, key);
      break;
    case Command::kPrev:
      keyed::IndexStepPrev(kit, chosen, record_number, key);
      break;
    case Command::kFind:
      if (on_key_field) {
        keyed::IndexFindAtLeast(kit, chosen, record_number, key);
      } else {
        keyed::IndexFindExact(kit, chosen, record_number, key);
      }
      break;
    default:
      break;
  }

  std::string_view found, not_found;
  switch (command) {
    case Command::kGet:
      found = kRecordFound, not_found = kRecordNotFound;
      break;
    case Command::kNext:
      found = kNextFound, not_found = kEndReached;
      break;
    case Command::kPrev:
      found = kPrevFound, not_found = kBeginningReached;
      break;
    case Command::kFind:
      found = kSearchFound, not_found = kSearchNotFound;
      break;
    case Command::kList:
      List(program);
      return;
    case Command::kAdd:
      Add(program);
      break;
    case Command::kUpdate:
      Update(program, record_number);
      break;
    case Command::kDelete:
      Delete(program, record_number);
      break;
    default:
      return;
  }
  if (changes) {
    FlushFiles(program);
    return;
  }
  if (kit.StatusOk) {
    keyed::DataRead(kit, program.data, record_number, form.CurrentRecord);
    form.MessageLine = found;
  } else {
    form.MessageLine = not_found;
  }
}

}  // namespace forms

#include "forms/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "files/file_lock.h"
#include "files/file_names.h"
#include "forms/fatal_report.h"
#include "forms/field_input.h"
#include "keyed/log.h"

namespace forms {
namespace {

constexpr int kRed = 4;
constexpr int kWhite = 15;

uint16_t RecordSize(const Program& program) {
  return static_cast<uint16_t>(RecordSizeOf(*program.table->form));
}

void SetPrompt(Program& program) {
  if (program.table->prompt_field != 0) {
    SetFieldText(program.form, program.table->prompt_field, program.table->prompt_text);
  }
}

void WriteMessage(Program& program, std::string_view message) {
  console::Console& con = *program.con;
  console::TextColor(con, kRed);
  console::GotoXY(con, program.table->form->message_column, console::kRows);
  // At most 79 characters: a longer text would wrap past the corner and scroll the form.
  console::Write(con, message.substr(0, kMessageWidth));
}

}  // namespace

std::string TimeText(const console::DateTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%2d:%2d:%2d:%2d", now.hour, now.minute, now.second,
                now.hundredths);
  return text;
}

std::string DateText(const console::DateTime& now) {
  char text[48];
  std::snprintf(text, sizeof text, "%d/%2d/%d", now.year, now.month, now.day);
  std::string date = text;
  if (date.size() < 10) date.resize(10, ' ');
  return date;
}

void ProgramInit(Program& program, const ProgramTable& table, console::Console& con) {
  program.table = &table;
  program.con = &con;
  FormInit(program.form, *table.form, con);
}

// Whether a file of that name (in any letter case) is there. A file that is there but cannot
// be opened, say through a passing read error or its permissions, is never created afresh:
// creating truncates, and would empty a record file the user still has.
bool FileIsThere(std::string_view name) {
  struct stat info;
  return ::stat(files::ResolveFileName(name).c_str(), &info) == 0;
}

// Takes the folder's lock (files/file_lock.h), held until shutdown: the kit may close and
// reopen the record file (the utility menu's load) without letting it go. False only when
// another program holds it; a file that is not there cannot be locked (the lock is taken once
// it has been created).
bool LockFolder(Program& program) {
  if (program.folder_lock >= 0) return true;
  return files::LockFile(program.table->data_file_name, &program.folder_lock) !=
         files::LockResult::kHeldByAnother;
}

void UnlockFolder(Program& program) {
  if (program.folder_lock >= 0) ::close(program.folder_lock);
  program.folder_lock = -1;
}

bool OpenDataFile(Program& program) {
  keyed::Kit& kit = program.kit;
  keyed::DataOpen(kit, program.data, program.table->data_file_name, RecordSize(program));
  if (!kit.StatusOk && !kit.halted && !FileIsThere(program.table->data_file_name)) {
    keyed::DataCreate(kit, program.data, program.table->data_file_name, RecordSize(program));
  }
  if (kit.StatusOk) return true;
  program.form.MessageLine = kDatabaseFailed;
  return false;
}

bool OpenIndexes(Program& program) {
  keyed::Kit& kit = program.kit;
  bool all_open = true;
  for (int i = 0; i < kIndexCount; ++i) {
    const IndexTable& index = program.table->indexes[i];
    keyed::IndexOpen(kit, program.indexes[i], index.file_name, index.key_length, true);
    if (!kit.StatusOk && !kit.halted) {
      // An index that is there but cannot be opened is as fatal as one that cannot be
      // created: going on without it would find nothing and add records it never holds.
      if (FileIsThere(index.file_name)) {
        keyed::FatalError(kit, kit.open_error, program.indexes[i].pages.name, 0);
      } else {
        keyed::IndexCreate(kit, program.indexes[i], index.file_name, index.key_length, true);
      }
    }
    if (!kit.StatusOk) {
      program.form.MessageLine = kIndexFailed;
      all_open = false;
    }
  }
  return all_open;
}

void CloseDataFile(Program& program) {
  keyed::DataClose(program.kit, program.data);
}

void CloseIndexes(Program& program) {
  for (keyed::IndexFile& index : program.indexes) keyed::IndexClose(program.kit, index);
}

void FlushFiles(Program& program) {
  keyed::FlushTogether(program.kit, program.data, {&program.indexes[0], &program.indexes[1]});
}

bool StartProgram(Program& program) {
  console::Console& con = *program.con;
  keyed::KitInit(program.kit, FatalReportOn(con));
  if (con.ended) return false;
  program.form.MessageLine.clear();
  // Two programs on one folder would each append at their own record count, over each other's
  // records: the second one ends before it touches anything.
  const auto refused = [&program] {
    program.refusal = std::string(program.table->data_file_name) + " is in use by another program";
    return false;
  };
  if (!LockFolder(program)) return refused();
  // The log next: it brings the files to their last committed state before they are opened.
  keyed::LogOpen(program.kit, keyed::LogFileName(program.table->name));
  if (con.ended) return false;
  OpenDataFile(program);
  if (con.ended) return false;
  if (!LockFolder(program)) {  // another program made the file and locked it just now
    keyed::DataClose(program.kit, program.data);
    return refused();
  }
  OpenIndexes(program);
  if (con.ended) return false;
  keyed::LogCommit(program.kit);  // the headers of files created just now
  if (con.ended) return false;
  // PaintForm blanks MessageLine; a failure of the opening shows with the painted form.
  const std::string failure = program.form.MessageLine;
  PaintForm(program.form);
  if (!failure.empty()) WriteMessage(program, failure);
  SetPrompt(program);
  program.form.MessageLine.assign(kMessageWidth, ' ');
  return true;
}

bool RunPass(Program& program) {
  console::Console& con = *program.con;
  FormState& form = program.form;
  const console::DateTime now = console::Now(con);
  program.time_text = TimeText(now);
  program.date_text = DateText(now);
  SetFieldText(form, kTimeField, program.time_text);
  SetFieldText(form, kDateField, program.date_text);
  ShowRecord(form);
  FieldInput(form);
  if (con.ended) return false;
  TakeRecord(form);
  form.MessageLine.assign(kMessageWidth, ' ');
  console::GotoXY(con, 1, console::kRows);
  console::Write(con, std::string(kMessageWidth, ' '));
  RunCommand(program);
  if (con.ended) return false;
  SetPrompt(program);
  WriteMessage(program, form.MessageLine);
  return form.LastKey != console::kEsc;
}

int StopProgram(Program& program) {
  console::Console& con = *program.con;
  if (!program.refusal.empty()) {
    keyed::KitRelease(program.kit);
    return kExitInUse;
  }
  if (!con.ended) {
    console::TextColor(con, kWhite);
    console::ClrScr(con);
    FlushFiles(program);
    CloseDataFile(program);
    CloseIndexes(program);
    keyed::LogClose(program.kit);
  }
  keyed::KitRelease(program.kit);
  UnlockFolder(program);
  return con.ended ? con.exit_code : 0;
}

int RunProgram(Program& program) {
  if (StartProgram(program)) {
    while (RunPass(program)) {
    }
  }
  return StopProgram(program);
}

}  // namespace forms

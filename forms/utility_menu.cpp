#include "forms/utility_menu.h"

#include <cstdio>

#include "forms/field_input.h"
#include "forms/load_file_io.h"

namespace forms {
namespace {

constexpr int kMenuRow = 24;
constexpr int kPromptRow = 25;

uint16_t RecordSize(const Program& program) {
  return static_cast<uint16_t>(RecordSizeOf(*program.table->form));
}

// After a load-file failure: KESTOVA ends; TELVARIN carries on. True when the caller is to
// stop because the program has ended.
bool Ended(Program& program, LoadFileErrors errors, int error) {
  if (error != 0 && errors == LoadFileErrors::kEndProgram) EndWithRunTimeError(program, error);
  return program.con->ended;
}

}  // namespace

void EndWithRunTimeError(Program& program, int error) {
  console::Console& con = *program.con;
  // The header first, while the terminal can still show a keyed-file error report.
  if (program.data.handle >= 0) keyed::DataClose(program.kit, program.data);
  if (con.ended) return;
  console::TerminalStop(con);  // the shell gets its terminal back before anything is printed
  std::printf("Runtime error %d\n", error);
  std::fflush(stdout);
  console::EndProgram(con, error);
}

void LoadData(Program& program, LoadFileErrors errors) {
  keyed::Kit& kit = program.kit;
  console::Console& con = *program.con;
  CloseIndexes(program);
  if (con.ended) return;
  CloseDataFile(program);
  if (con.ended) return;
  keyed::DataOpen(kit, program.data, program.table->reload_file_name, RecordSize(program));
  if (con.ended) return;
  if (!kit.StatusOk) {
    program.form.MessageLine = kErrorLoadingFile;
    OpenIndexes(program);
    return;
  }
  const LoadFileOutcome loaded = AppendFromLoadFile(
      kit, program.data, program.table->load_file_name, program.form.CurrentRecord);
  if (Ended(program, errors, loaded.error)) return;
  OpenIndexes(program);
  if (!con.ended) RebuildIndexes(program);
}

void DumpData(Program& program, LoadFileErrors errors) {
  console::Console& con = *program.con;
  CloseIndexes(program);
  if (con.ended) return;
  const LoadFileOutcome dumped =
      DumpToLoadFile(program.kit, program.data, program.table->load_file_name,
                     program.form.CurrentRecord, errors == LoadFileErrors::kEndProgram);
  if (Ended(program, errors, dumped.error)) return;
  OpenIndexes(program);
}

void UtilityMenu(Program& program, LoadFileErrors errors) {
  console::Console& con = *program.con;
  FormState& form = program.form;
  console::GotoXY(con, 1, kMenuRow);
  console::Write(con, kUtilityMenuLine);
  console::GotoXY(con, 1, kPromptRow);
  console::Write(con, kUtilityPrompt);
  FieldInput(form);
  if (con.ended) return;
  switch (form.LastKey) {
    case console::kScanF1:
      RebuildIndex(program, form.CurField);
      break;
    case console::kScanF1 + 1:
      LoadData(program, errors);
      break;
    case console::kScanF1 + 2:
      DumpData(program, errors);
      break;
    default:
      form.MessageLine = kInvalidOption;
      break;
  }
  if (con.ended) return;
  // The key line comes back from the screen image, which holds it in columns 1 to 79.
  console::GotoXY(con, 1, kMenuRow);
  std::string key_line = ImageRow(form.ScreenImage, kMenuRow);
  key_line.resize(console::kColumns - 1);
  console::Write(con, key_line);
}

ProgramCommand UtilityMenuCommand(LoadFileErrors errors) {
  return [errors](Program& program) { UtilityMenu(program, errors); };
}

}  // namespace forms

// Whole program sessions in-process: a fresh program of the form engine on the in-memory
// console, in a fresh temporary folder that is the current directory for the session's life.
// Keys are scripted, passes run one at a time or to the end, and the screen, the form state
// and the files are there to be inspected between passes.
//
//   forms_test::Session s(phrase::kTelvarin);
//   ASSERT_TRUE(s.Start());
//   s.Type("7");
//   s.Pass({console::kEnter});          // one pass of the main loop: Get
//   EXPECT_EQ(s.Message(), "Record Not Found");
//   EXPECT_EQ(s.Finish(), 0);           // Esc, shutdown
//
// When the script runs out the console answers Esc to every key read, so a pass or a whole
// run always ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cassert>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "forms/form.h"
#include "forms/program.h"

namespace forms_test {

// A fresh folder under the temporary directory, made the current directory; on destruction
// the previous current directory comes back and the folder is removed.
class TempFolder {
 public:
  TempFolder() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "session-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    assert(made != nullptr);
    path_ = made;
    std::filesystem::current_path(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// 25 March 1994, 9 h 5 min 7 s 30/100: a date with a one-digit month, a time with one-digit
// hours, minutes and seconds.
inline constexpr console::DateTime kSessionStart{1994, 3, 25, 9, 5, 7, 30};

// The whole file `name` in the current directory; empty when there is none.
inline std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Whether KEYFILE.ERR in the current directory names `file` and `record` as the fatal report
// writes them; when not, the whole report is shown.
inline testing::AssertionResult ErrorReportNames(const std::string& file, int32_t record) {
  const std::vector<uint8_t> bytes = FileBytes("KEYFILE.ERR");
  const std::string text(bytes.begin(), bytes.end());
  const std::string named = "\r\nFile: " + file + "\r\nRecord: " + std::to_string(record) + "\r\n";
  if (text.find(named) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "KEYFILE.ERR does not name " << file << ", record " << record << ":\n"
         << text;
}

// One program run. Construct it (the folder is made and entered), prepare the folder or the
// program's commands if needed, then Start().
struct Session {
  TempFolder folder;
  console::Console con;
  std::unique_ptr<forms::Program> program = std::make_unique<forms::Program>();
  bool started = false;
  bool stopped = false;
  int exit_code = -1;

  explicit Session(const forms::ProgramTable& table,
                   const console::DateTime& start = kSessionStart) {
    console::MemoryStart(con, start);
    forms::ProgramInit(*program, table, con);
  }
  ~Session() {
    if (started && !stopped) Stop();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  forms::FormState& form() { return program->form; }

  // Ends the current program (shutdown, if it is still running) and makes a fresh one on a
  // fresh console in the same folder, as a second start of the program would be.
  void Restart(const console::DateTime& start = kSessionStart) {
    if (started && !stopped) Stop();
    const forms::ProgramTable& table = *program->table;
    con = console::Console{};
    console::MemoryStart(con, start);
    program = std::make_unique<forms::Program>();
    forms::ProgramInit(*program, table, con);
    started = stopped = false;
    exit_code = -1;
  }

  // Start-up; false when the program ended during it.
  bool Start() {
    started = true;
    return forms::StartProgram(*program);
  }

  // Script keys: one key each, or one key per byte of a text.
  void Key(console::KeyCode key, uint64_t after_ms = 0) { console::AddKey(con, key, after_ms); }
  void Keys(std::initializer_list<console::KeyCode> keys) {
    for (console::KeyCode key : keys) Key(key);
  }
  void Type(std::string_view text) { console::AddKeys(con, text); }

  // One pass of the main loop with what is scripted, after `keys`. The answer of RunPass:
  // false once the program wants no further pass (Esc, or it ended).
  bool Pass(std::initializer_list<console::KeyCode> keys = {}) {
    Keys(keys);
    return forms::RunPass(*program);
  }
  // Passes until the program wants no more, then shutdown; the exit code.
  int Finish() {
    while (!con.ended && forms::RunPass(*program)) {
    }
    return Stop();
  }
  int Stop() {
    stopped = true;
    exit_code = forms::StopProgram(*program);
    return exit_code;
  }
  // Start, passes to the end, shutdown: the whole program as main runs it.
  int Run() {
    started = true;
    stopped = true;
    exit_code = forms::RunProgram(*program);
    return exit_code;
  }

  // The screen.
  std::string Row(int row) const { return console::RowText(con, row); }
  // Row 25 from the program's message column, trailing blanks cut.
  std::string Message() const {
    const int column = program->table->form->message_column;
    std::string text = Row(console::kRows).substr(column - 1);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // A field's characters as the screen shows them.
  std::string ScreenField(int field) const {
    const forms::Field& f = forms::FieldOf(*program->table->form, field);
    return Row(f.row).substr(f.column - 1, f.length);
  }
  // A field of CurrentRecord at its full length.
  std::string RecordField(int field) const {
    return forms::FieldText(*program->table->form, program->form.CurrentRecord, field);
  }
};

}  // namespace forms_test

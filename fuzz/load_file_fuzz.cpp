// Fuzz target: the utility menu's load of a load file made of the input's bytes, into fresh
// files of KESTOVA or TELVARIN (the first byte picks), then a dump of what was loaded.
//
// Besides crashes, hangs, leaks and sanitizer findings, an input breaks a promise when the
// load does not append every whole block unchanged (a remainder shorter than a record is
// ignored), when keycheck does not find the three files sound after it (the load rebuilds both
// indexes; TELVARIN's files agree on disk only once it ends), or when the dump does not give
// back exactly the whole blocks.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "forms/program.h"
#include "forms/utility_menu.h"
#include "fuzz/fuzz_support.h"
#include "glyph/kestova.h"
#include "keyed/keyed.h"
#include "phrase/phrase_program.h"
#include "tools/keycheck/check.h"

namespace {

void Expect(bool condition, const char* what) {
  if (!condition) fuzz::Broken(what);
}

void RemoveProgramFiles(const forms::ProgramTable& table) {
  std::remove(std::string(table.data_file_name).c_str());
  for (const forms::IndexTable& index : table.indexes)
    std::remove(std::string(index.file_name).c_str());
  std::remove(std::string(table.load_file_name).c_str());
  std::remove("KEYFILE.ERR");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  fuzz::EnterScratchFolder();
  const bool kestova = (data[0] & 1) != 0;
  const forms::ProgramTable& table = kestova ? glyph::kKestova : phrase::kTelvarin;
  const keycheck::Program which =
      kestova ? keycheck::Program::kKestova : keycheck::Program::kTelvarin;
  const std::string_view blocks(reinterpret_cast<const char*>(data) + 1, size - 1);
  RemoveProgramFiles(table);
  fuzz::WriteWholeFile(std::string(table.load_file_name), blocks);

  console::Console con;
  console::MemoryStart(con, console::DateTime{});
  forms::Program program;
  forms::ProgramInit(program, table, con);
  Expect(forms::StartProgram(program), "the program did not start on fresh files");
  const int record_size = keycheck::SpecOf(which).record_size;
  const size_t whole = blocks.size() / record_size;

  forms::LoadData(program, forms::LoadFileErrors::kIgnored);
  Expect(!con.ended, "a load into fresh files ended the program");
  Expect(keyed::DataLength(program.kit, program.data) == static_cast<int32_t>(1 + whole),
         "the load did not append every whole block");
  std::vector<uint8_t> record(record_size);
  for (size_t k = 0; k < whole; ++k) {
    keyed::DataRead(program.kit, program.data, static_cast<int32_t>(1 + k), record.data());
    Expect(std::memcmp(record.data(), blocks.data() + k * record_size, record_size) == 0,
           "a loaded record differs from its block");
  }
  // The files on disk agree after a load only where the program flushes after a rebuild.
  if (table.flush_after_rebuild) {
    Expect(keycheck::CheckProgramFiles(".", which).empty(),
           "keycheck finds damage after a load into fresh files");
  }

  std::remove(std::string(table.load_file_name).c_str());
  forms::DumpData(program, forms::LoadFileErrors::kIgnored);
  Expect(!con.ended, "a dump ended the program");
  Expect(fuzz::ReadWholeFile(std::string(table.load_file_name)) ==
             blocks.substr(0, whole * record_size),
         "the dump does not give back the whole blocks");
  forms::StopProgram(program);
  Expect(keycheck::CheckProgramFiles(".", which).empty(), "keycheck finds damage after the end");
  return 0;
}

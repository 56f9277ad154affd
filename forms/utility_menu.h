// The utility menu of F10, the same in both programs: rebuild the index of the key field under
// the cursor, load the records of the program's load file ("TELVARIN.Lod", "KESTOVA.Lod";
// format in forms/load_file_io.h) into its record file, or dump every record into it.
//
// The two programs differ only in their tables and in what an I/O error on the load file does:
// TELVARIN goes on as if the file were empty or the write had happened; KESTOVA ends at once
// with the DOS run time's report: the record file's header written back (so that records
// already appended into freed slots leave no stale free chain), the terminal restored,
// "Runtime error " and the number on standard output, and that number as the exit code.
#pragma once

#include <string_view>

#include "forms/program.h"

namespace forms {

constexpr std::string_view kUtilityMenuLine = " F1-Rebuild Index F2-Load Data  F3-Dump Data";
constexpr std::string_view kUtilityPrompt = "Enter option and depress Enter key";
constexpr std::string_view kInvalidOption = " Invalid Option";
constexpr std::string_view kErrorLoadingFile = "Error Loading File";

// What an I/O error on the load file does.
enum class LoadFileErrors {
  kIgnored,     // TELVARIN: not reported; the operation goes on
  kEndProgram,  // KESTOVA: EndWithRunTimeError
};

// The menu: its line over the key line from column 1 of row 24, the prompt from column 1 of
// row 25 (both in the current colour), then FieldInput as at the form. The key that ends the
// input picks the option: F1 RebuildIndex of the field the input ended on, F2 LoadData, F3
// DumpData, any other key (Enter and Esc included) " Invalid Option". Then columns 1 to 79 of
// row 24 are written again from the screen image. Esc leaves LastKey 27, so the main loop ends
// the program after this pass. Leaves its result, if any, in MessageLine.
void UtilityMenu(Program& program, LoadFileErrors errors);

// The menu as a program's F10 command.
ProgramCommand UtilityMenuCommand(LoadFileErrors errors);

// Load: both indexes closed; the record file closed and opened again under the table's
// `reload_file_name` (the same file: names are case-blind); every whole block of the load file
// appended to it unchanged, prefix included; both indexes opened again and rebuilt (which
// flushes where the table says so). A successful load sets no message and leaves the last
// record the rebuild read in CurrentRecord. A record file that cannot be opened again gives
// "Error Loading File": nothing is loaded, the record file stays closed (as after a start-up
// that could not open it) and the indexes are opened again so that they are usable.
void LoadData(Program& program, LoadFileErrors errors);

// Dump: both indexes closed; the load file created afresh; every live record of the record file
// (freed slots left out) read into CurrentRecord and written as one block, in record-number
// order; the load file closed; both indexes opened again. Sets no message on success.
void DumpData(Program& program, LoadFileErrors errors);

// KESTOVA's end on a load-file error `error` (a run-time error number): the record file closed
// when it is open (its header written back), the terminal restored, "Runtime error <error>"
// written to standard output, and console::EndProgram with `error` as exit code. When the
// close itself fails, the keyed-file layer's report ends the program instead. On a terminal
// the process ends there; on the memory console the end is recorded and every loop returns.
void EndWithRunTimeError(Program& program, int error);

}  // namespace forms

// TELVARIN as an instance of the form engine: its files, keys and the ways it differs from
// KESTOVA, as one constant table.
//
//   | file           | opened with                       | key text                 |
//   |----------------|-----------------------------------|--------------------------|
//   | "TELVARIN.DAT" | record size 900                   |                          |
//   | "TELVARIN.I3"  | key length 9, duplicates allowed  | field 3, phrase number   |
//   | "TELVARIN.I7"  | key length 40, duplicates allowed | field 7, phrase          |
#pragma once

#include <string_view>

#include "forms/program.h"

namespace phrase {

constexpr std::string_view kDataFileName = "TELVARIN.DAT";
constexpr std::string_view kNumberIndexName = "TELVARIN.I3";
constexpr std::string_view kPhraseIndexName = "TELVARIN.I7";
constexpr int kNumberKeyLength = 9;
constexpr int kPhraseKeyLength = 40;
constexpr std::string_view kPromptText = "Depress F1 To Enable ZOOM  - ESC to Exit";
constexpr int kAddUpdatePromptBlanks = 33;

// Message column 2; the prompt in field 18 after every command (33 blanks in a record that
// Add or Update stores); Add, Update and Delete on the phrase number with the cursor put back
// on field 3; List to the printer; no flush after a rebuild.
extern const forms::ProgramTable kTelvarin;

}  // namespace phrase

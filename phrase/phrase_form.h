// TELVARIN's phrase form: its 18 fields, its form lines and the layout of a phrase record.
//
// Phrase record ("TELVARIN.DAT"), 900 bytes; every field a length byte and its characters:
//   | offset        | bytes | field                                           |
//   |---------------|-------|-------------------------------------------------|
//   | 0             | 4     | record prefix (the keyed-file layer's)          |
//   | 4             | 11    | 1 date                                          |
//   | 15            | 12    | 2 time of day                                   |
//   | 27            | 10    | 3 phrase number (key of "TELVARIN.I3")          |
//   | 37            | 3     | 4 speed                                         |
//   | 40            | 10    | 5 Thru                                          |
//   | 50            | 10    | 6 Next                                          |
//   | 60            | 41    | 7 phrase (key of "TELVARIN.I7")                 |
//   | 101           | 10    | 8 character set                                 |
//   | 111 + 79(k-1) | 79    | 8 + k, display line k, k = 1..9                 |
//   | 822           | 78    | 18 prompt line                                  |
// Phrase numbers, Thru and Next are 9-character texts, blanks included, never numbers.
#pragma once

#include "forms/form.h"

namespace phrase {

constexpr int kFieldCount = 18;
constexpr int kRecordSize = 900;

// Field numbers.
constexpr int kDateField = 1;
constexpr int kTimeField = 2;
constexpr int kPhraseNumberField = 3;
constexpr int kSpeedField = 4;
constexpr int kThruField = 5;
constexpr int kNextField = 6;
constexpr int kPhraseField = 7;
constexpr int kCharacterSetField = 8;
constexpr int kFirstDisplayLineField = 9;  // display lines 1..9 are fields 9..17
constexpr int kDisplayLineCount = 9;
constexpr int kPromptField = 18;

constexpr int kMessageColumn = 2;

// The form TELVARIN hands the engine: the field table, the form lines (row 3's image text
// has "CHARACTER SET:" from column 55, its display text from column 56), message column 2,
// and `TakeRecord` setting every length byte.
extern const forms::FormTable kPhraseForm;

}  // namespace phrase

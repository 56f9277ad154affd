// A small form for the engine's own tests: protected fields 1 and 2 as on both real forms, a
// protected field in the middle, a no-echo field, colour letters M and K (whose input and paint
// colours differ), and a last field on row 23.
#pragma once

#include "forms/form.h"
#include "forms/program.h"

namespace forms_test {

inline constexpr forms::Field kTestFields[] = {
    {1, 2, 10, 'X', ' ', 0, 'Y', 'P', ' '},   // 1
    {1, 69, 11, 'X', ' ', 0, 'Y', 'P', ' '},  // 2
    {2, 17, 9, 'X', ' ', 0, 'G', ' ', 'K'},   // 3
    {2, 40, 2, 'X', ' ', 0, 'M', ' ', ' '},   // 4
    {3, 2, 5, 'X', ' ', 0, 'Y', 'P', ' '},    // 5 protected, in the middle
    {3, 10, 4, 'X', ' ', 0, 'C', 'N', 'K'},   // 6 no echo
    {23, 2, 5, 'X', ' ', 0, 'K', ' ', ' '},   // 7 the last field
};

inline constexpr std::string_view kTestTitle =
    "                   TEST FORM                                                    ";
inline constexpr std::string_view kTestLabels =
    " NUMBER:                                                                       X";

inline constexpr forms::FormLine kTestLines[] = {
    {1, kTestTitle, kTestTitle},
    {2, kTestLabels, kTestLabels},
    {22, {}, "hint only", 3},
};

inline const forms::FormTable kTestForm = {kTestFields, kTestLines, 2, true};
inline const forms::FormTable kTestFormKeepsLengths = {kTestFields, kTestLines, 1, false};

// A program on the test form that keeps its length bytes: fields 3 (9 characters) and 6 (4)
// make the first key text, 6 alone the second; KESTOVA-like commands, List to the screen.
inline const forms::ProgramTable kTestProgram = {
    .name = "TEST",
    .form = &kTestFormKeepsLengths,
    .data_file_name = "TEST.DAT",
    .reload_file_name = "TEST.dat",
    .load_file_name = "TEST.Lod",
    .indexes = {{"TEST.I1", 13, 3, {3, 6}}, {"TEST.I2", 4, 6, {6, 0}}},
    .prompt_field = 0,
    .prompt_text = "",
    .add_update_prompt_blanks = 0,
    .changed_record_field = 0,
    .update_delete_first_index = true,
    .list_target = forms::ListTarget::kScreen,
    .flush_after_rebuild = true,
};

}  // namespace forms_test

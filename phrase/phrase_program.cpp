/*
 * Describes TELVARIN to the form engine as constant data: its files, two indexes, prompts and
 * behaviour switches.
 */
#include "phrase/phrase_program.h"

#include "phrase/phrase_form.h"

namespace phrase {

// Each index's key length must equal the length of its key field; static asserts beside the field
// table check this.
const forms::ProgramTable kTelvarin = {
    .name = "TELVARIN",
    .form = &kPhraseForm,
    .data_file_name = kDataFileName,
    .reload_file_name = "TELVARIN.dat",
    .load_file_name = "TELVARIN.Lod",
    .indexes = {{kNumberIndexName, kNumberKeyLength, kPhraseNumberField, {kPhraseNumberField, 0}},
                {kPhraseIndexName, kPhraseKeyLength, kPhraseField, {kPhraseField, 0}}},
    .prompt_field = kPromptField,
    .prompt_text = kPromptText,
    .add_update_prompt_blanks = kAddUpdatePromptBlanks,
    .changed_record_field = kPhraseNumberField,
    .update_delete_first_index = false,
    .list_target = forms::ListTarget::kPrinter,
    .flush_after_rebuild = false,
};

}  // namespace phrase

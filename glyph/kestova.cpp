/*
 * Describes one program to the form engine as data: a constant table of files, keys and behaviour
 * switches, which KestovaInit hands to ProgramInit before it sets the two commands of its own.
 */
#include "glyph/kestova.h"

#include "forms/utility_menu.h"
#include "glyph/glyph_form.h"
#include "glyph/glyph_scroll.h"
#include "records/glyph_record.h"

namespace glyph {

// The order of the indexes matters: ShowNextGlyph steps through indexes[0], so with the character
// index first, F1 would no longer go set by set.
const forms::ProgramTable kKestova = {
    .name = "KESTOVA",
    .form = &kGlyphForm,
    .data_file_name = kDataFileName,
    .reload_file_name = kReloadFileName,
    .load_file_name = kLoadFileName,
    .indexes = {{kGlyphIndexName,
                 kGlyphKeyLength,
                 kCharacterSetField,
                 {kCharacterSetField, kCharacterField}},
                {kCharacterIndexName, kCharacterKeyLength, kCharacterField, {kCharacterField, 0}}},
    .prompt_field = 0,
    .prompt_text = "",
    .add_update_prompt_blanks = 0,
    .changed_record_field = 0,
    .update_delete_first_index = true,
    .list_target = forms::ListTarget::kScreen,
    .flush_after_rebuild = true,
};

void KestovaInit(forms::Program& program, console::Console& con) {
  forms::ProgramInit(program, kKestova, con);
  program.f1_command = GlyphScroll;
  program.utility_menu = forms::UtilityMenuCommand(forms::LoadFileErrors::kEndProgram);
}

}  // namespace glyph

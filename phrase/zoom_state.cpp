/*
 * Reaches the fields of CurrentRecord in place: the form's table gives a field's offset and
 * length, and FieldString joins the two look-ups into a text.
 */
#include "phrase/zoom_state.h"

#include <algorithm>

namespace phrase {

uint8_t* FieldChars(forms::FormState& form, int field) {
  // The + 1 steps over the length byte, so index 0 is the field's first character.
  return form.CurrentRecord + forms::FieldOffset(*form.table, field) + 1;
}

const uint8_t* FieldChars(const forms::FormState& form, int field) {
  return form.CurrentRecord + forms::FieldOffset(*form.table, field) + 1;
}

int FieldLength(const forms::FormState& form, int field) {
  return forms::FieldOf(*form.table, field).length;
}

std::string FieldString(const forms::FormState& form, int field) {
  return std::string(reinterpret_cast<const char*>(FieldChars(form, field)),
                     FieldLength(form, field));
}

bool IsBlankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

}  // namespace phrase

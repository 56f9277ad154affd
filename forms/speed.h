// Reading a speed typed into a form: the one conversion both programs use.
#pragma once

#include <cstdint>
#include <string_view>

namespace forms {

// Reads `text` as a whole signed 32-bit number the way the DOS run time converts text to an
// integer: blanks before it are skipped, then one "+" or "-" may follow, then decimal digits,
// or "$" and hexadecimal digits (either case). Anything after the digits, a trailing blank
// included, an empty text, a text of blanks only, a lone sign or "$", and a value outside
// -2147483648..2147483647 make it not a number: false, and `*value` is left alone.
bool ParseWholeNumber(std::string_view text, int32_t* value);

}  // namespace forms

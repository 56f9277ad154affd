/*
 * Makes and tests all-blank pictures and words a character code for messages, in plain functions
 * that keep no state.
 */
#include "tools/glyphfont/glyph_font.h"

namespace glyphfont {

Picture BlankPicture() {
  Picture picture;
  for (std::string& row : picture.rows) row.assign(kColumns, ' ');
  return picture;
}

bool IsBlank(const Picture& picture) {
  for (const std::string& row : picture.rows) {
    if (row.find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

std::string DescribeCharacter(uint8_t character) {
  if (character == ' ') return "blank";
  // 127 is a control code, so it is reported as "code 127".
  if (character > ' ' && character < 127)
    return std::string("'") + static_cast<char>(character) + "'";
  return "code " + std::to_string(character);
}

}  // namespace glyphfont

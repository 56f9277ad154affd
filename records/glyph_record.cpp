/*
 * Builds both index keys from a record's bytes at fixed offsets, so the set name's trailing blanks
 * count in look-ups.
 */
#include "records/glyph_record.h"

namespace glyph {

std::string GlyphKey(const uint8_t* record) {
  std::string key(reinterpret_cast<const char*>(record + kCharacterSetOffset), kCharacterSetLength);
  key.push_back(static_cast<char>(record[kCharacterOffset]));
  return key;
}

std::string CharacterKey(const uint8_t* record) {
  return std::string(1, static_cast<char>(record[kCharacterOffset]));
}

}  // namespace glyph

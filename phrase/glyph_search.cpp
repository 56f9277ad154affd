/*
 * Picks a character set's glyph folder by testing the candidates' glyph files through the kit.
 */
#include "phrase/glyph_search.h"

#include <vector>

namespace phrase {

std::string GlyphFolderForSet(keyed::Kit& kit, std::string_view set) {
  const std::vector<std::string> order = glyph::GlyphSearchOrder();
  const size_t picked = glyph::PickGlyphFolder(
      order, [&](const std::string& folder) { return glyph::HoldsGlyphsOfSet(kit, folder, set); });
  // The index is used unchecked, so a pick must lie within the order even when no folder matches.
  const std::string& folder = order[picked];
  return folder.empty() ? folder : glyph::ReachableFolder(folder);
}

}  // namespace phrase

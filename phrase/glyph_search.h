// Where TELVARIN's zoom finds KESTOVA's glyph files for a phrase: set by set, in the order of
// glyph/glyph_search.h (the current folder, the folder the environment names, the installed
// glyphs), so that empty or unrelated glyph files in a phrase folder never hide the installed
// ones.
#pragma once

#include <string>
#include <string_view>

#include "glyph/glyph_search.h"
#include "keyed/keyed.h"

namespace phrase {

using glyph::InFolder;
using glyph::kGlyphFolderVariable;

// The folder the zoom opens the glyph files in to draw character set `set`: the first of
// glyph::GlyphSearchOrder() whose glyph files hold a glyph of it, else the current folder
// (""), so that a missing set is reported on the current folder's files as before; the folder
// by a name the keyed-file layer can use (glyph::ReachableFolder). Looks through `kit`.
std::string GlyphFolderForSet(keyed::Kit& kit, std::string_view set);

}  // namespace phrase

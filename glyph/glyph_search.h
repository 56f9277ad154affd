// Where the glyph files that draw a character set are found. KESTOVA keeps its glyph files in
// the folder it is run in, so a phrase folder may hold glyph files of its own, even empty ones
// (KESTOVA started there once to look); the installed glyphs and those of a folder the
// environment names serve every other set. The search goes set by set: a folder's glyph
// files are used for a set only when they hold at least one glyph of it.
//
// The order, first to last:
//   1. the phrase folder (for the programs the current folder),
//   2. the folder the environment variable TELVARIN_GLYPHS names, when it is set and not empty,
//   3. the installed glyphs beside the running program (bin/../share/telvarin/glyphs).
// When no folder holds a glyph of the set, the first folder's files are used all the same, so
// that a missing set ends as it always has, on that folder's files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "keyed/keyed.h"

namespace glyph {

// The environment variable naming a folder of glyph files.
constexpr char kGlyphFolderVariable[] = "TELVARIN_GLYPHS";

// The installed glyph folder relative to the folder of the program (bin/ to
// share/telvarin/glyphs), as the build's install rules put them.
std::string_view InstalledGlyphsFromProgram();

// The folders to look in, in the order above, `first` leading ("" is the current folder). The
// installed folder is left out when the running program's folder cannot be told, and so is a
// folder equal to one already listed.
std::vector<std::string> GlyphSearchOrder(const std::string& first = "");

// The position in `order` of the first folder for which `holds_set` is true; 0 when none is
// (or `order` is empty). The rule of the search, whoever reads the files.
size_t PickGlyphFolder(const std::vector<std::string>& order,
                       const std::function<bool(const std::string& folder)>& holds_set);

// Whether the glyph files in `folder` ("" the current folder) hold at least one glyph of the
// character set `set` (its 9 characters): their "KESTOVA.I3", in any letter case, opens read-only
// and holds a key that begins with `set`. Reads through `kit` and closes what it opened;
// StatusOk is left as it was. A folder without that index holds no set. A damaged index is
// fatal as any read of it would be.
bool HoldsGlyphsOfSet(keyed::Kit& kit, const std::string& folder, std::string_view set);

// `name` inside `folder` ("" is the current folder).
std::string InFolder(const std::string& folder, std::string_view name);

// `folder` by a name short enough for the glyph files' names inside it: the keyed-file layer
// uses a name up to keyed::kMaxNameLength characters only, so a longer folder is answered as
// "/proc/self/fd/N", N a descriptor of it that stays open for the rest of the process (the
// folder as it is when it cannot be opened).
std::string ReachableFolder(const std::string& folder);

}  // namespace glyph

// Where TELVARIN's zoom finds KESTOVA's glyph files. KESTOVA keeps them in the folder it is run
// in, so the current folder comes first; a folder without them (a fresh one, say) zooms with
// the glyphs the environment names or, failing that, the ones installed with the program.
#pragma once

#include <string>
#include <string_view>

namespace phrase {

// The environment variable naming a folder of glyph files.
constexpr char kGlyphFolderVariable[] = "TELVARIN_GLYPHS";

// The installed glyph folder relative to the folder of the program (bin/ to
// share/telvarin/glyphs), as the build's install rules put them.
std::string_view InstalledGlyphsFromProgram();

// The folder to open the glyph files in: the first of the current folder, `named_folder`
// (skipped when empty) and `installed_folder` (skipped when empty) that holds any of the three
// glyph files, in any letter case. "" (the current folder) when the current folder holds one
// or when none does, so that a missing file is reported under its own name as before.
std::string GlyphFolder(const std::string& named_folder, const std::string& installed_folder);
// The same with the folder of kGlyphFolderVariable and the installed glyphs beside the running
// program (console::ProgramFolder, without its "bin/.."). The keyed-file layer uses a name up
// to keyed::kMaxNameLength characters only: a folder too long for the glyph files' names
// inside it is answered as "/proc/self/fd/N", N a descriptor of it that stays open for the
// rest of the process.
std::string GlyphFolder();

// `name` inside `folder` ("" is the current folder).
std::string InFolder(const std::string& folder, std::string_view name);

}  // namespace phrase

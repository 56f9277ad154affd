#include "phrase/glyph_search.h"

#include <cstdlib>
#include <vector>

#include "console/console.h"

namespace phrase {

std::string_view InstalledGlyphsFromProgram() {
  return TELVARIN_INSTALLED_GLYPHS;
}

std::string GlyphFolder(const std::string& named_folder, const std::string& installed_folder) {
  std::vector<std::string> folders = {""};
  if (!named_folder.empty()) folders.push_back(named_folder);
  if (!installed_folder.empty()) folders.push_back(installed_folder);
  return console::FirstFolderHolding(folders,
                                     {kGlyphDataName, kGlyphIndexName, kCharacterIndexName});
}

std::string GlyphFolder() {
  const char* named = std::getenv(kGlyphFolderVariable);
  const std::string program = console::ProgramFolder();
  const std::string installed =
      program.empty() ? "" : program + "/" + std::string(InstalledGlyphsFromProgram());
  return GlyphFolder(named ? named : "", installed);
}

std::string InFolder(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder + "/" + std::string(name);
}

}  // namespace phrase

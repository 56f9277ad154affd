/*
 * Picks the folder the zoom's glyph files are opened from and joins file names to it.
 * GlyphFolder() gathers the environment's folder and the installed one, lets the two-argument form
 * choose, and shortens the answer if it is too long. InFolder then builds the file name, with an
 * empty folder standing for the current one.
 */
#include "phrase/glyph_search.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "console/console.h"
#include "keyed/keyed.h"
#include "records/glyph_record.h"

namespace phrase {

std::string_view InstalledGlyphsFromProgram() {
  return TELVARIN_INSTALLED_GLYPHS;
}

std::string GlyphFolder(const std::string& named_folder, const std::string& installed_folder) {
  std::vector<std::string> folders = {""};
  if (!named_folder.empty()) folders.push_back(named_folder);
  if (!installed_folder.empty()) folders.push_back(installed_folder);
  return console::FirstFolderHolding(
      folders, {glyph::kDataFileName, glyph::kGlyphIndexName, glyph::kCharacterIndexName});
}

namespace {

// The folder by the shortest name that reaches it: as it is, else as an open descriptor.
std::string WithinNameLength(const std::string& folder) {
  constexpr size_t kLongestName = sizeof glyph::kDataFileName - 1;  // the longest of the three
  // The 1 is for the slash that InFolder puts between folder and name.
  if (folder.size() + 1 + kLongestName <= static_cast<size_t>(keyed::kMaxNameLength)) {
    return folder;
  }
  static std::map<std::string, int> opened;  // one descriptor per folder, for the process
  auto found = opened.find(folder);
  if (found == opened.end()) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The long name is given back as it is when the folder cannot be opened; nothing is
    // remembered, so a later call tries again.
    if (fd < 0) return folder;
    found = opened.emplace(folder, fd).first;
  }
  return "/proc/self/fd/" + std::to_string(found->second);
}

}  // namespace

std::string GlyphFolder() {
  const char* named = std::getenv(kGlyphFolderVariable);
  std::string installed;
  const std::string program = console::ProgramFolder();
  if (!program.empty()) {
    installed = program + "/" + std::string(InstalledGlyphsFromProgram());
    char canonical[PATH_MAX];
    if (realpath(installed.c_str(), canonical)) installed = canonical;
  }
  const std::string folder = GlyphFolder(named ? named : "", installed);
  return folder.empty() ? folder : WithinNameLength(folder);
}

std::string InFolder(const std::string& folder, std::string_view name) {
  // A slash after an empty folder would name the root instead of the current folder.
  if (folder.empty()) return std::string(name);
  return folder + "/" + std::string(name);
}

}  // namespace phrase

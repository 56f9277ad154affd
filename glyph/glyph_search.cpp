/*
 * Finds the folder to take a character set's glyphs from. GlyphSearchOrder lists the candidates by
 * preference, PickGlyphFolder walks them with the caller's test, and HoldsGlyphsOfSet answers that
 * question for one folder by probing its index. The path helpers keep file names within the keyed
 * layer's length limit.
 */
#include "glyph/glyph_search.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "console/console.h"
#include "records/glyph_record.h"

namespace glyph {

std::string_view InstalledGlyphsFromProgram() {
  return TELVARIN_INSTALLED_GLYPHS;
}

// The first folder goes in even when empty, so the list always has an entry. Later ones are
// compared as text: "/a" and "/a/" would both stay.
std::vector<std::string> GlyphSearchOrder(const std::string& first) {
  std::vector<std::string> order = {first};
  auto add = [&order](const std::string& folder) {
    if (!folder.empty() && std::find(order.begin(), order.end(), folder) == order.end()) {
      order.push_back(folder);
    }
  };
  if (const char* named = std::getenv(kGlyphFolderVariable)) add(named);
  if (const std::string program = console::ProgramFolder(); !program.empty()) {
    std::string installed = program + "/" + std::string(InstalledGlyphsFromProgram());
    char canonical[PATH_MAX];
    if (realpath(installed.c_str(), canonical)) installed = canonical;
    add(installed);
  }
  return order;
}

size_t PickGlyphFolder(const std::vector<std::string>& order,
                       const std::function<bool(const std::string& folder)>& holds_set) {
  for (size_t i = 0; i < order.size(); ++i) {
    if (holds_set(order[i])) return i;
  }
  // The caller cannot tell this fallback from a match in the first folder.
  return 0;
}

bool HoldsGlyphsOfSet(keyed::Kit& kit, const std::string& folder, std::string_view set) {
  // Put back at the end, so that a failed probe does not show in the caller's status.
  const bool status = kit.StatusOk;
  keyed::IndexFile index;
  keyed::IndexOpen(kit, index, InFolder(ReachableFolder(folder), kGlyphIndexName), kGlyphKeyLength,
                   true, keyed::OpenMode::kReadOnly);
  bool holds = false;
  if (kit.StatusOk) {
    // The set's first key, if it has one, is the first at or after the set's name alone.
    std::string key(set.substr(0, kCharacterSetLength));
    int32_t record = 0;
    keyed::IndexFindAtLeast(kit, index, record, key);
    // The key found may belong to a later set, hence the comparison. It counts length too, so a
    // name under nine characters must come padded as it is in the key.
    holds = kit.StatusOk &&
            key.compare(0, kCharacterSetLength, set.substr(0, kCharacterSetLength)) == 0;
    keyed::IndexClose(kit, index);
  }
  kit.StatusOk = status;
  return holds;
}

std::string InFolder(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder + "/" + std::string(name);
}

std::string ReachableFolder(const std::string& folder) {
  constexpr size_t kLongestName = sizeof kDataFileName - 1;  // the longest of the three
  if (folder.size() + 1 + kLongestName <= static_cast<size_t>(keyed::kMaxNameLength)) {
    return folder;
  }
  // Descriptors stay open because a returned path such as /proc/self/fd/5 works only while its
  // descriptor does.
  static std::map<std::string, int> opened;  // one descriptor per folder, for the process
  auto found = opened.find(folder);
  if (found == opened.end()) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return folder;
    found = opened.emplace(folder, fd).first;
  }
  return "/proc/self/fd/" + std::to_string(found->second);
}

}  // namespace glyph

// The files a zoom benchmark runs telvarin on, made in a fresh temporary folder: KESTOVA's
// glyph files compiled from the bundled block font (character set "STD"), and TELVARIN's
// phrase files holding a chosen number of phrases, written through the keyed-file layer.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "forms/fatal_report.h"
#include "keyed/keyed.h"
#include "tools/glyphfont/cli.h"
#include "tools/glyphfont/phrase_files.h"

namespace zoombench {

constexpr char kSetName[] = "STD";

// A fresh empty folder under the system's temporary folder; empty when none could be made.
inline std::string MakeTempFolder(const std::string& tag) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("telvarin-" + tag + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

inline void RemoveFolder(const std::string& dir) {
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

// KESTOVA.DAT, .I3 and .I4 in `dir` with every glyph of the font source at `font_path`.
inline bool WriteGlyphFiles(const std::string& dir, const std::string& font_path,
                            std::string* error) {
  std::ostringstream out, err;
  const int code =
      glyphfont::RunGlyphfont({"compile", font_path, dir, kSetName}, console::DateTime{}, out, err);
  if (code != glyphfont::kExitOk) *error = "glyph files not made: " + err.str();
  return code == glyphfont::kExitOk;
}

// The phrase number of phrase n as the form stores it: the digits, then blanks to 9.
inline std::string PhraseNumber(int n) {
  std::string number = std::to_string(n);
  number.resize(9, ' ');
  return number;
}

// TELVARIN.DAT, .I3 and .I7 in `dir` holding phrases 1..count (count may be 0: only the
// headers), each with `text` (a tenth of them share one text), speed `speed`, character set
// "STD" and no Thru or Next, appended and indexed as the program's Add does.
inline bool WritePhraseFiles(const std::string& dir, int count, const std::string& speed,
                             const std::string& text, std::string* error) {
  console::Console con;
  console::MemoryStart(con, console::DateTime{});
  keyed::Kit kit;
  keyed::KitInit(kit, forms::FatalReportOn(con));
  keyed::DataFile data;
  keyed::IndexFile by_number, by_text;
  keyed::DataCreate(kit, data, dir + "/TELVARIN.DAT", glyphfont::kPhraseRecordSize);
  keyed::IndexCreate(kit, by_number, dir + "/TELVARIN.I3", 9, true);
  keyed::IndexCreate(kit, by_text, dir + "/TELVARIN.I7", 40, true);
  for (int n = 1; n <= count && !kit.halted; ++n) {
    glyphfont::PhraseEntry entry;
    entry.number = PhraseNumber(n);
    entry.phrase = n % 10 == 0 ? text : text + " " + std::to_string(n);
    entry.phrase.resize(40, ' ');
    entry.set_name = std::string(kSetName) + std::string(9 - sizeof kSetName + 1, ' ');
    entry.speed = speed;
    entry.thru = entry.next = std::string(9, ' ');
    const std::vector<uint8_t> record = glyphfont::PhraseRecordOf(entry, console::DateTime{});
    int32_t record_number = 0;
    keyed::DataAppend(kit, data, record_number, record.data());
    keyed::IndexInsert(kit, by_number, record_number, entry.number);
    keyed::IndexInsert(kit, by_text, record_number, entry.phrase);
  }
  if (!kit.halted) {
    keyed::DataClose(kit, data);
    keyed::IndexClose(kit, by_number);
    keyed::IndexClose(kit, by_text);
  }
  const bool ok = !kit.halted;
  keyed::KitRelease(kit);
  if (!ok) *error = "phrase files not written: fatal error " + std::to_string(kit.last_error);
  return ok;
}

}  // namespace zoombench

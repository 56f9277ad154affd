// Fuzz target: TELVARIN's reading of a phrase file, the file made of the input's bytes. A file
// phrase with no Thru and no Next shows its lines one per step and starts again from the first
// after the last; with a Next it is finished at its end.
//
// Besides crashes, hangs, leaks and sanitizer findings, an input breaks a promise when a step's
// text differs from the line the file's rules give: lines end at CR, CR LF or LF, Ctrl-Z ends
// the file, a line of any length is one line and gives at most its first 255 characters (told
// from its first 64 KiB), a UTF-8 line is decoded to code page 437 and any other taken unchanged,
// and the text's length is that of the line without its trailing blanks.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "forms/form.h"
#include "fuzz/fuzz_support.h"
#include "phrase/phrase_form.h"
#include "phrase/text_source.h"
#include "phrase/zoom_state.h"

namespace {

constexpr char kFileName[] = "PHRASE.TXT";

// The lines of a phrase file by the rules above, each in code page 437 and cut to 255
// characters.
std::vector<std::string> LinesOf(std::string_view bytes) {
  bytes = bytes.substr(0, std::min(bytes.find('\x1A'), bytes.size()));
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    std::string line;
    while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n') line += bytes[at++];
    // The line end: CR, CR LF or LF.
    if (at < bytes.size() && bytes[at++] == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
    // Only the line's first bytes are decoded; the rest is skipped.
    line.resize(std::min(line.size(), phrase::kLineBytesLimit));
    lines.push_back(console::Cp437OfTextLine(line, phrase::kZoomTextSize));
  }
  return lines;
}

void Expect(bool condition, const char* what) {
  if (!condition) fuzz::Broken(what);
}

// What one step must give for `line`.
void ExpectStep(const phrase::ZoomState& zoom, const std::string& line) {
  std::string padded = line;
  padded.resize(phrase::kZoomTextSize, ' ');
  Expect(std::string_view(reinterpret_cast<const char*>(&zoom.ZoomText[1]),
                          phrase::kZoomTextSize) == padded,
         "a step's text differs from its line");
  const size_t last = line.find_last_not_of(' ');
  const int length = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  Expect(zoom.ZoomTextLen == length, "ZoomTextLen is not the line's length without blanks");
  Expect(zoom.ZoomText[0] == length, "the length byte is not ZoomTextLen");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterScratchFolder();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteWholeFile(kFileName, bytes);
  const std::vector<std::string> lines = LinesOf(bytes);

  console::Console con;
  console::MemoryStart(con, console::DateTime{});
  forms::FormState form;
  forms::FormInit(form, phrase::kPhraseForm, con);
  forms::PaintForm(form);
  forms::SetFieldText(form, phrase::kPhraseField, std::string("\"") + kFileName);

  // No Thru, no Next: the lines in a loop, twice round.
  phrase::ZoomState zoom;
  const size_t steps = std::max<size_t>(lines.size(), 1) * 2 + 1;
  for (size_t step = 0; step < steps; ++step) {
    phrase::ReadPhraseLine(zoom, form);
    Expect(zoom.PhraseFileOpen && !zoom.ZoomAbort, "the phrase file did not open");
    ExpectStep(zoom, lines.empty() ? std::string() : lines[step % lines.size()]);
  }
  phrase::ClosePhraseFile(zoom);

  // With a Next: the lines once, then the phrase is finished and gives no text.
  forms::SetFieldText(form, phrase::kNextField, "7");
  for (size_t step = 0; step < lines.size(); ++step) {
    phrase::ReadPhraseLine(zoom, form);
    ExpectStep(zoom, lines[step]);
  }
  phrase::ReadPhraseLine(zoom, form);
  Expect(phrase::PhraseKindOf(form) != phrase::PhraseKind::kFile,
         "a file phrase with a Next is not finished at the end of its file");
  phrase::ClosePhraseFile(zoom);
  return 0;
}

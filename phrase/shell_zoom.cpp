/*
 * Checks a zoom request and runs it on a console, ending with an exit status. PrepareShellZoom
 * comes first: it looks for glyph files and opens the line feed, which RunShellZoom later reads
 * and closes. Run paints the form once, then repeats one step: get a text, put it into ZoomText,
 * draw it. The loop stops at a key, a finished text, a missing glyph or an ended console.
 */
#include "phrase/shell_zoom.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "console/charset.h"
#include "files/file_names.h"
#include "forms/fatal_report.h"
#include "forms/form.h"
#include "forms/program.h"
#include "keyed/keyed.h"
#include "phrase/glyph_search.h"
#include "phrase/line_feed.h"
#include "phrase/phrase_form.h"
#include "phrase/phrase_program.h"
#include "phrase/text_source.h"
#include "phrase/zoom.h"
#include "records/glyph_record.h"

namespace phrase {
namespace {

constexpr int kSetLength = 9;

std::string TwoDigits(int speed) {
  // The clamp keeps both characters digits: 7 gives "07", 150 gives "99".
  const int n = std::clamp(speed, 0, 99);
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// The phrase form as the zoom of a stored phrase shows it when it starts.
void PaintStart(forms::FormState& form, const ShellZoom& request, const std::string& text) {
  forms::FormInit(form, kPhraseForm, *form.con);
  forms::PaintForm(form);  // blanks the record too
  const console::DateTime now = console::Now(*form.con);
  forms::SetFieldText(form, forms::kDateField, forms::DateText(now));
  forms::SetFieldText(form, forms::kTimeField, forms::TimeText(now));
  forms::SetFieldText(form, kSpeedField, TwoDigits(request.speed));
  // For display only: the glyphs are drawn from ZoomText, which Run fills, so a text longer than
  // this field is still zoomed past its width.
  forms::SetFieldText(form, kPhraseField, request.from_file ? "\"" + request.file : text);
  std::string set = request.set;
  // DrawZoomText puts this field in front of each character to form the look-up key, so the width
  // must be exact: "BLOCK" gets four blanks.
  set.resize(kSetLength, ' ');
  forms::SetFieldText(form, kCharacterSetField, set);
  forms::SetFieldText(form, kPromptField, kPromptText);
  // Must follow kPromptText: it replaces only the start of the prompt, and the tail stays.
  forms::SetFieldText(form, kPromptField, kStopPrompt);
  forms::ShowRecord(form);
}

// The next step's text. False when there is none now; `finished` when there never will be.
bool NextText(LineFeed& feed, const ShellZoom& request, bool* gave_line, std::string* text,
              bool* finished) {
  *finished = false;
  switch (NextFeedLine(feed, text)) {
    case FeedResult::kLine:
      *gave_line = true;
      return true;
    case FeedResult::kNone:
      return false;
    case FeedResult::kEnd:
      break;
  }
  // Tested before the empty-text case, so an empty text also finishes when `once` is set.
  if (request.once) {
    *finished = true;
    return false;
  }
  const bool any = *gave_line;
  *gave_line = false;
  RestartLineFeed(feed);
  if (!any) return false;  // an empty text: wait a while before reading it again
  // Recurses one level at most: `*gave_line` is now false, so a second end in a row returns above.
  return NextText(feed, request, gave_line, text, finished);
}

// The key that ended the zoom runs nothing: it is taken whole, an extended key's two codes.
void TakeKey(console::Console& con) {
  // A text that finished by itself leaves no key waiting.
  if (console::KeyPressed(con)) console::SkipKey(con);
}

// The key of a missing glyph for standard error: its character in UTF-8.
std::string PrintableKey(const std::string& key) {
  std::string out = key.substr(0, key.size() - 1);
  // The last byte is the character and the bytes before it are the set. The cast keeps codes above
  // 127 from turning negative.
  console::AppendUtf8(out, console::Cp437ToUnicode(static_cast<uint8_t>(key.back())));
  return out;
}

ShellZoomResult Run(console::Console& con, const ShellZoom& request, ZoomState& zoom,
                    keyed::Kit& kit, forms::FormState& form, LineFeed& feed) {
  const std::string said = console::Cp437OfTextLine(request.text, kZoomTextSize);
  form.con = &con;
  PaintStart(form, request, said);
  // The same clamp as in TwoDigits, so the speed shown is the speed used; 99 pauses 4950 ms a
  // scroll step.
  zoom.ZoomSpeed = std::clamp(request.speed, 0, 99);
  // Reads the set from the form, so PaintStart must have run.
  OpenGlyphFiles(zoom, kit, FieldString(form, kCharacterSetField));
  console::Randomize(con);
  ShellZoomResult result;
  bool gave_line = false;
  while (!con.ended) {
    if (console::KeyPressed(con)) break;
    std::string text = said;
    bool finished = false;
    if (request.from_file && !NextText(feed, request, &gave_line, &text, &finished)) {
      if (finished) break;
      Observe(zoom, ZoomEvent::kWaiting);
      // A key or an end that comes during the wait is noticed by the tests at the top of the loop.
      console::WaitKey(con, kIdleWaitMs);
      continue;
    }
    GiveLineText(zoom, text);
    Observe(zoom, ZoomEvent::kPhraseFetched);
    std::string glyph_key;
    const TextEnding ending = DrawZoomText(zoom, form, kit, &glyph_key);
    // Also returned when the console has ended, which the code after the loop tells apart.
    if (ending == TextEnding::kKey) break;
    if (ending == TextEnding::kGlyphMissing) {
      ReportGlyphMissing(form, glyph_key);
      result.exit_code = 1;
      result.error = "Error Finding Letter" + PrintableKey(glyph_key);
      break;
    }
  }
  if (!con.ended) {
    CloseGlyphFiles(zoom, kit);
    if (result.exit_code == 0) TakeKey(con);
  }
  // The console's own status replaces whatever the loop set.
  if (con.ended) result.exit_code = con.exit_code;
  return result;
}

}  // namespace

ShellZoomResult PrepareShellZoom(const ShellZoom& request, LineFeed& feed) {
  const std::vector<std::string> order = glyph::GlyphSearchOrder();
  const bool any_glyph_files =
      std::any_of(order.begin(), order.end(), [](const std::string& folder) {
        const std::string data = files::ResolveFileName(InFolder(folder, glyph::kDataFileName));
        return access(data.c_str(), F_OK) == 0;
      });
  if (!any_glyph_files) {
    return {1, std::string("no glyph files (") + glyph::kDataFileName +
                   ") in the current folder, in the folder " + kGlyphFolderVariable +
                   " names or installed"};
  }
  std::string error;
  // A text from the command line leaves the feed unopened.
  if (request.from_file &&
      !OpenLineFeed(feed, request.file, request.follow, request.stdin_fd, &error)) {
    return {2, error};
  }
  return {};
}

ShellZoomResult RunShellZoom(console::Console& con, const ShellZoom& request, LineFeed& feed,
                             ZoomState& zoom) {
  keyed::Kit kit;
  keyed::KitInit(kit, forms::FatalReportOn(con));
  forms::FormState form;
  ShellZoomResult result;
  if (!con.ended) result = Run(con, request, zoom, kit, form, feed);
  // Covers a console that had ended before Run could start.
  if (con.ended) result.exit_code = con.exit_code;
  CloseLineFeed(feed);
  keyed::KitRelease(kit);
  return result;
}

}  // namespace phrase

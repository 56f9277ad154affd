#include "phrase/text_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console/charset.h"
#include "console/console.h"
#include "files/file_names.h"

namespace phrase {
namespace {

constexpr int kMessageColor = 4;  // red, as every message on row 25
constexpr int kFileNameWidth = 40;
constexpr int kCtrlZ = 26;
constexpr char kNotFound[] = " File Not Found";

// The 40-character file name of a file phrase: characters 2..40 of field 7 and one blank.
std::string FileNameField(const forms::FormState& form) {
  const uint8_t* phrase = FieldChars(form, kPhraseField);
  std::string name(reinterpret_cast<const char*>(phrase) + 1, FieldLength(form, kPhraseField) - 1);
  name.push_back(' ');
  return name;
}

}  // namespace

std::FILE* OpenPhraseFileNamed(std::string name) {
  // Trailing blanks of a file name were ignored by the machine the phrases were made for.
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty() || name.find('\0') != std::string::npos) return nullptr;
  const std::string path = files::ResolveFileName(name);
  // Non-blocking, so that a FIFO or a device never holds the open up; only a regular file is a
  // text file (a folder holds no lines, a FIFO may never end, /dev/zero never ends a line).
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

bool AtPhraseFileEnd(std::FILE* file) {
  const int c = std::getc(file);
  if (c == EOF) return true;
  std::ungetc(c, file);
  return c == kCtrlZ;
}

namespace {

// Whether `c`, just read from `file`, ends the line: the physical end, a Ctrl-Z (put back, so
// that the file stays at its end), LF, or CR (with an LF after it, which belongs to it).
bool EndsLine(std::FILE* file, int c) {
  if (c == EOF || c == '\n') return true;
  if (c == kCtrlZ) {
    std::ungetc(c, file);
    return true;
  }
  if (c == '\r') {
    const int next = std::getc(file);
    if (next != '\n' && next != EOF) std::ungetc(next, file);
    return true;
  }
  return false;
}

}  // namespace

std::string ReadPhraseFileLine(std::FILE* file, std::u32string* lacking,
                               const std::function<bool()>& keep_skipping) {
  std::string line;
  bool ended = false;
  while (!ended && line.size() < kLineBytesLimit) {
    const int c = std::getc(file);
    ended = EndsLine(file, c);
    if (!ended) line.push_back(static_cast<char>(c));
  }
  // The rest of a longer line is no text, but it is still this line: skipped to its end,
  // asking between blocks whether to go on.
  for (size_t skipped = 0; !ended; ++skipped) {
    if (skipped > 0 && skipped % kLineBytesLimit == 0 && keep_skipping && !keep_skipping()) break;
    ended = EndsLine(file, std::getc(file));
  }
  return console::Cp437OfTextLine(line, kZoomTextSize, lacking);
}

namespace {

void WriteMessage(forms::FormState& form, std::string_view text) {
  console::TextColor(*form.con, kMessageColor);
  console::WriteAt(*form.con, 2, console::kRows, text);
}

// Reads one line (at most 255 characters). The rest of a very long line is skipped only while
// no key is waiting: a key stops the zoom, which then closes the file.
std::string ReadLine(std::FILE* file, console::Console& con) {
  return ReadPhraseFileLine(file, nullptr, [&con] { return !console::KeyPressed(con); });
}

}  // namespace

PhraseKind PhraseKindOf(const forms::FormState& form) {
  switch (FieldChars(form, kPhraseField)[0]) {
    case '/':
      return PhraseKind::kSlash;
    case '"':
      return PhraseKind::kFile;
    default:
      return PhraseKind::kPlain;
  }
}

void BlankZoomText(ZoomState& zoom) {
  std::fill(zoom.ZoomText.begin() + 1, zoom.ZoomText.end(), ' ');
}

void SetZoomTextLen(ZoomState& zoom) {
  int last = kZoomTextSize;
  while (last > 0 && zoom.ZoomText[last] == ' ') --last;
  zoom.ZoomTextLen = last;
}

void GivePlainText(ZoomState& zoom, const forms::FormState& form) {
  BlankZoomText(zoom);
  const int length = FieldLength(form, kPhraseField);
  std::memcpy(&zoom.ZoomText[1], FieldChars(form, kPhraseField), length);
  zoom.ZoomText[0] = static_cast<uint8_t>(length);
  SetZoomTextLen(zoom);
}

void GiveSlashText(ZoomState& zoom, const forms::FormState& form) {
  BlankZoomText(zoom);
  const int length = FieldLength(form, kPhraseField) - 1;
  std::memcpy(&zoom.ZoomText[1], FieldChars(form, kPhraseField) + 1, length);
  zoom.ZoomText[0] = static_cast<uint8_t>(length);
  SetZoomTextLen(zoom);
}

void GiveLineText(ZoomState& zoom, std::string_view line) {
  BlankZoomText(zoom);
  std::memcpy(&zoom.ZoomText[1], line.data(), std::min<size_t>(line.size(), kZoomTextSize));
  SetZoomTextLen(zoom);
  zoom.ZoomText[0] = static_cast<uint8_t>(zoom.ZoomTextLen);
}

void OpenPhraseFile(ZoomState& zoom, forms::FormState& form) {
  zoom.FileMessage.assign(kFileMessageWidth - 1, ' ');
  if (zoom.PhraseFileOpen) return;
  const std::string name = FileNameField(form);
  zoom.PhraseFile = OpenPhraseFileNamed(name);
  if (!zoom.PhraseFile) {
    zoom.ZoomAbort = true;
    zoom.FileMessage = name.substr(0, kFileNameWidth) + kNotFound;
    zoom.FileMessage.resize(kFileMessageWidth, ' ');
    WriteMessage(form, zoom.FileMessage);
    return;
  }
  zoom.PhraseFileOpen = true;
}

void ClosePhraseFile(ZoomState& zoom) {
  if (zoom.PhraseFile) std::fclose(zoom.PhraseFile);
  zoom.PhraseFile = nullptr;
  zoom.PhraseFileOpen = false;
}

void ReadPhraseLine(ZoomState& zoom, forms::FormState& form) {
  const auto cannot_open = [&] {
    WriteMessage(form, std::string_view(zoom.FileMessage).substr(0, kFileMessageWidth - 1));
  };
  OpenPhraseFile(zoom, form);
  if (!zoom.PhraseFileOpen) return cannot_open();
  BlankZoomText(zoom);
  if (AtPhraseFileEnd(zoom.PhraseFile)) {
    ClosePhraseFile(zoom);
    if (IsBlankText(zoom.ThruTarget) && IsBlankText(FieldString(form, kNextField))) {
      // Nothing to go on to: the file is shown again from its first line.
      OpenPhraseFile(zoom, form);
      if (!zoom.PhraseFileOpen) return cannot_open();
    } else {
      FieldChars(form, kPhraseField)[0] = ' ';  // the file phrase is finished
      return;
    }
  }
  GiveLineText(zoom, ReadLine(zoom.PhraseFile, *form.con));
}

}  // namespace phrase

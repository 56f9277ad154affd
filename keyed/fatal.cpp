// The fatal-error report: tone, "KEYFILE.ERR", the error box, a key, and the end.
#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <string>

#include "keyed/keyed.h"

namespace keyed {
namespace {

constexpr char kErrorFileName[] = "KEYFILE.ERR";
constexpr char kAdvice[] = "Run keycheck on the file for debugging info.";

// Box and texts on the screen (columns, rows from 1).
constexpr int kBoxLeft = 5, kBoxRight = 75, kBoxTop = 18, kBoxBottom = 23;
constexpr int kTitleColumn = 31;               // the blank before the title
constexpr int kInnerLeft = 7, kInnerTop = 19;  // the inner window, columns 7-73, rows 19-22
constexpr int kWhite = 15, kBlack = 0;

std::string ErrorLine(int error) {
  return std::to_string(error) + ": " + kAdvice;
}

enum class ErrorFile { kWritten, kNotCreated, kNotWhole };

bool WriteWhole(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Written directly, not through the seam: a fault planned for the kit's own files must not
// keep the report from being written. The name is resolved as the programs resolve theirs,
// so an earlier report in another letter case is the one replaced. The text goes to a new
// file beside it that is then renamed over it: an earlier report is replaced whole or not at
// all, and a symbolic link of that name is replaced, never written through.
ErrorFile WriteErrorFile(const console::DateTime& t, int error, std::string_view file,
                         int32_t record) {
  const std::string path = console::ResolveFileName(kErrorFileName);
  std::string text = "Keyed File Fatal Error generated at  " + std::to_string(t.hour) + ":" +
                     std::to_string(t.minute) + ":" + std::to_string(t.second) + " " +
                     std::to_string(t.month) + "/" + std::to_string(t.day) + "/" +
                     std::to_string(t.year) + "\r\n";
  text += "\r\n";
  text += "Error " + ErrorLine(error) + "\r\n";
  text += "\r\n";
  if (error != kErrorNoMemory) {
    text += "File: " + std::string(file) + "\r\n";
    text += "Record: " + std::to_string(record) + "\r\n";
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return ErrorFile::kNotCreated;
  const bool whole = WriteWhole(fd, text);
  const bool closed = ::close(fd) == 0;
  if (!whole || !closed) {
    ::unlink(temporary.c_str());
    return ErrorFile::kNotWhole;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return ErrorFile::kNotCreated;
  }
  return ErrorFile::kWritten;
}

void DrawBox(console::Console& con, int error, ErrorFile written) {
  using console::GotoXY;
  using console::Write;
  console::TextColor(con, kWhite);
  console::TextBackground(con, kBlack);
  const int width = kBoxRight - kBoxLeft + 1;
  for (int row = kBoxTop; row <= kBoxBottom; ++row)
    console::WriteAt(con, kBoxLeft, row, std::string(width, ' '));
  const std::string line(width - 2, static_cast<char>(205));
  console::WriteAt(con, kBoxLeft, kBoxTop, "\xC9" + line + "\xBB");
  console::WriteAt(con, kBoxLeft, kBoxBottom, "\xC8" + line + "\xBC");
  for (int row = kBoxTop + 1; row < kBoxBottom; ++row) {
    console::WriteAt(con, kBoxLeft, row, "\xBA");
    console::WriteAt(con, kBoxRight, row, "\xBA");
  }
  console::WriteAt(con, kTitleColumn, kBoxTop, " Keyed File Error ");
  // Inner column x of inner row y lies at column kInnerLeft - 1 + x, row kInnerTop - 1 + y.
  console::WriteAt(con, kInnerLeft + 1, kInnerTop + 1, ErrorLine(error));
  const std::string note = written == ErrorFile::kWritten ? "See KEYFILE.ERR for more information"
                           : written == ErrorFile::kNotCreated
                               ? "Could not create error file KEYFILE.ERR"
                               : "Could not write error file KEYFILE.ERR";
  const int column = 33 - static_cast<int>(note.size()) / 2;
  console::WriteAt(con, kInnerLeft - 1 + column, kInnerTop + 3, note);
}

}  // namespace

void FatalError(Kit& kit, int error, std::string_view file, int32_t record) {
  if (kit.halted) return;
  kit.halted = true;
  kit.StatusOk = false;
  kit.last_error = error;
  assert(kit.con && "KitInit first");
  console::Console& con = *kit.con;

  console::Tone(con, 220, 200);
  const ErrorFile written = WriteErrorFile(console::Now(con), error, file, record);
  DrawBox(con, error, written);
  // Only a key pressed once the box is there answers it, so that the box is always seen: one
  // already waiting (say the key that stopped a zoom) is thrown away.
  console::DiscardKeys(con);
  if (console::ReadKey(con) == 0) console::ReadKey(con);  // an extended key is one key too
  console::GotoXY(con, 1, 24);
  console::TextColor(con, con.screen.fg & 7);  // the intensity bit cleared
  console::ClrEol(con);
  console::EndProgram(con, 0);
}

}  // namespace keyed

// The fatal-error report's own part: halting the kit and "KEYFILE.ERR"; the rest is the
// program's reporter.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "files/file_names.h"
#include "keyed/keyed.h"

namespace keyed {
namespace {

constexpr char kErrorFileName[] = "KEYFILE.ERR";

ReportTime LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec < 60 ? local.tm_sec : 59};
}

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
ErrorFileOutcome WriteErrorFile(const ReportTime& t, int error, std::string_view file,
                                int32_t record) {
  const std::string path = files::ResolveFileName(kErrorFileName);
  std::string text = "Keyed File Fatal Error generated at  " + std::to_string(t.hour) + ":" +
                     std::to_string(t.minute) + ":" + std::to_string(t.second) + " " +
                     std::to_string(t.month) + "/" + std::to_string(t.day) + "/" +
                     std::to_string(t.year) + "\r\n";
  text += "\r\n";
  text += "Error " + std::to_string(error) + ": " + std::string(FatalAdvice(error)) + "\r\n";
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
  if (fd < 0) return ErrorFileOutcome::kNotCreated;
  const bool whole = WriteWhole(fd, text);
  const bool closed = ::close(fd) == 0;
  if (!whole || !closed) {
    ::unlink(temporary.c_str());
    return ErrorFileOutcome::kNotWhole;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return ErrorFileOutcome::kNotCreated;
  }
  return ErrorFileOutcome::kWritten;
}

}  // namespace

std::string_view FatalAdvice(int error) {
  switch (error) {
    case kErrorNotALog:
      return "Not a log of this program: move it away to start.";
    case kErrorForeignLog:
      return "The log names other files: move it away to start afresh.";
    case kErrorDamagedLog:
      return "The log is damaged: move it away to start afresh.";
    case kErrorLogWithoutFiles:
      return "Its files are gone: move the log away to start afresh.";
    default:
      return kFatalAdvice;
  }
}

void FatalError(Kit& kit, int error, std::string_view file, int32_t record) {
  if (kit.halted) return;
  kit.halted = true;
  kit.StatusOk = false;
  kit.last_error = error;
  const FatalReporter& reporter = kit.reporter;
  if (reporter.alert) reporter.alert();
  const ReportTime time = reporter.clock ? reporter.clock() : LocalTime();
  const ErrorFileOutcome written = WriteErrorFile(time, error, file, record);
  if (reporter.show) reporter.show(FatalReport{error, file, record, written});
}

void KitGiveUp(Kit& kit) {
  kit.halted = true;
  kit.StatusOk = false;
}

}  // namespace keyed

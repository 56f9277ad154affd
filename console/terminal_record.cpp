/*
 * Sends what is written to standard output through a pipe, to the terminal and into a file of
 * timed JSON events, and holds small helpers for the clock, colour choice and keyboard.
 * RecordingStart swaps the descriptors, RecordingPass drains the pipe, and RecordingStop drains it
 * once more before putting the descriptors back. They share one TerminalRecording, whose `active`
 * flag makes a pass or a stop outside a recording do nothing. Nothing moves the bytes on between
 * passes, so output reaches the terminal only when a pass runs.
 */
#include "console/terminal_record.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/charset.h"
#include "console/console.h"

namespace console {
namespace {

constexpr int kPipeSize = 1 << 20;

// A write may take only part of the bytes, so the rest is sent in further rounds; an interrupted
// write is tried again. Empty input succeeds without a write.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", c);
          out += code;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
int SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would pass U+10FFFF, so
  // they give 0, as continuation bytes do.
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// Setting the descriptor to -1 makes a second call harmless, even if the number has since been
// reused.
void Close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

bool ColoursWanted(const char* no_color) {
  return no_color == nullptr || *no_color == '\0';
}

int OpenKeyboard(std::string* error) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    *error = std::string("No terminal to read keys from (/dev/tty): ") + std::strerror(errno);
  return fd;
}

std::string AsciicastHeader(int64_t timestamp, std::string_view term) {
  std::string out = "{\"version\": 2, \"width\": " + std::to_string(kColumns) +
                    ", \"height\": " + std::to_string(kRows) +
                    ", \"timestamp\": " + std::to_string(timestamp) + ", \"env\": {\"TERM\": ";
  AppendJsonString(out, term);
  out += "}}\n";
  return out;
}

std::string AsciicastEvent(double seconds, std::string_view bytes, std::string* held) {
  std::string text = *held + std::string(bytes);
  held->clear();
  // Whole characters only: malformed bytes become U+FFFD, a cut sequence waits.
  std::string clean;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int length = SequenceLength(c);
    if (length == 1) {
      clean.push_back(text[i++]);
      continue;
    }
    if (length == 0) {
      clean += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // With E2 94 at the end, three bytes are due and two are there, so both are held and lead the
    // next event's text. With E2 41 the second byte continues nothing: waiting would not help, and
    // E2 is replaced below.
    if (i + length > text.size()) {
      bool continuing = true;
      for (size_t k = i + 1; k < text.size(); ++k) {
        continuing &= (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
      }
      if (continuing) {
        *held = text.substr(i);
        break;
      }
    }
    std::u32string decoded;
    const size_t take = std::min(text.size() - i, static_cast<size_t>(length));
    if (take == static_cast<size_t>(length) &&
        DecodeUtf8(std::string_view(text).substr(i, take), &decoded)) {
      clean.append(text, i, take);
      i += take;
    } else {
      clean += "\xEF\xBF\xBD";
      // Only the lead byte is skipped, so a valid character right after it is still read.
      ++i;
    }
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", seconds);
  std::string out = std::string("[") + time + ", \"o\", ";
  AppendJsonString(out, clean);
  out += "]\n";
  return out;
}

bool RecordingStart(TerminalRecording& rec, int file, std::string* error) {
  const char* term = std::getenv("TERM");
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *error = std::string("The recording cannot start: ") + std::strerror(errno);
    close(file);
    return false;
  }
  fcntl(ends[1], F_SETPIPE_SZ, kPipeSize);
  // Without O_NONBLOCK the read in RecordingPass would wait forever once the pipe is empty. The
  // writing end keeps its own flags and still blocks.
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  // Text buffered before the swap must leave now, or it would land in the recording.
  std::fflush(stdout);
  rec.file = file;
  rec.pipe = ends[0];
  rec.terminal = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  rec.saved_error = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (rec.terminal < 0 || rec.saved_error < 0 ||
      !WriteAll(rec.file,
                AsciicastHeader(static_cast<int64_t>(::time(nullptr)), term ? term : ""))) {
    *error = std::string("The recording cannot be written: ") + std::strerror(errno);
    Close(rec.file);
    Close(rec.pipe);
    Close(rec.terminal);
    Close(rec.saved_error);
    close(ends[1]);
    return false;
  }
  // The swap comes after the last step that is checked, so the failure path above only has
  // descriptors to close.
  dup2(ends[1], STDOUT_FILENO);
  close(ends[1]);
  dup2(rec.terminal, STDERR_FILENO);
  rec.start_ms = MonotonicMs();
  rec.held.clear();
  rec.active = true;
  return true;
}

void RecordingPass(TerminalRecording& rec) {
  if (!rec.active) return;
  std::fflush(stdout);
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = read(rec.pipe, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // An empty pipe gives -1 with EAGAIN, the usual way out of this loop.
    if (n <= 0) break;
    const std::string_view bytes(buffer, static_cast<size_t>(n));
    WriteAll(rec.terminal, bytes);
    const double seconds = static_cast<double>(MonotonicMs() - rec.start_ms) / 1000.0;
    WriteAll(rec.file, AsciicastEvent(seconds, bytes, &rec.held));
  }
}

void RecordingStop(TerminalRecording& rec) {
  if (!rec.active) return;
  // This pass must run before the swap, while flushed output still goes into the pipe and the
  // recording file is open.
  RecordingPass(rec);
  dup2(rec.terminal, STDOUT_FILENO);
  dup2(rec.saved_error, STDERR_FILENO);
  Close(rec.pipe);
  Close(rec.terminal);
  Close(rec.saved_error);
  Close(rec.file);
  rec.active = false;
}

}  // namespace console

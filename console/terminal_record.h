// Inside the console: the terminal's options from the shell (keys from /dev/tty, NO_COLOR) and
// the recording of what the terminal is sent, kept apart from the backend's drawing and keys.
// Not for callers outside console/.
//
// The recording: standard output is a pipe while the terminal runs, so that everything curses
// and the backend write (through curses, putp or stdout's buffer) reaches the pipe; after each
// draw, beep and restore the backend passes what arrived on to the terminal and, as one output
// event, to the recording. Curses takes the terminal's modes and size from standard error when
// standard output is not a terminal, so standard error is the terminal meanwhile. Both are put
// back when the terminal stops. The pipe holds 1 MiB, more than a draw of the whole screen
// writes, so a write never waits for the pass that follows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// Whether colours are to be drawn: not when NO_COLOR is set and not empty (`no_color` its
// value, null when unset), the common convention for programs on a terminal.
bool ColoursWanted(const char* no_color);

// Milliseconds of the monotonic clock: the terminal's waits and a recording's event times.
uint64_t MonotonicMs();

struct TerminalRecording {
  int file = -1;         // the asciicast file, owned
  int terminal = -1;     // the terminal standard output was, owned
  int saved_error = -1;  // standard error as it was, owned
  int pipe = -1;         // the reading end of standard output while recording, owned
  uint64_t start_ms = 0;
  std::string held;  // the start of a UTF-8 sequence cut by a pass, for the next event
  bool active = false;
};

// Starts recording into the open file `file` (taken over): writes the asciicast header (80 x 25,
// TERM and the time) and puts the pipe in place of standard output. False, with `error`, when
// that cannot be done (nothing is then changed, the file closed).
bool RecordingStart(TerminalRecording& rec, int file, std::string* error);
// Passes what standard output received on to the terminal and the recording.
void RecordingPass(TerminalRecording& rec);
// The last pass; standard output and standard error put back, the file closed. Safe to call
// again.
void RecordingStop(TerminalRecording& rec);

// One output event of an asciicast v2 file: `[seconds, "o", "data"]` and a line end, `data`
// the bytes as a JSON string (control characters escaped, malformed UTF-8 as U+FFFD). An
// incomplete UTF-8 sequence at the end is left in `held` for the next event.
std::string AsciicastEvent(double seconds, std::string_view bytes, std::string* held);
// The header line: {"version": 2, "width": 80, "height": 25, "timestamp": T, "env": {...}}.
std::string AsciicastHeader(int64_t timestamp, std::string_view term);

}  // namespace console

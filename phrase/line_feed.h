// The lines of a text given on the command line (telvarin --file PATH, "-" for standard input),
// read a piece at a time so that the zoom never waits on its source while a key may come.
//
// Lines are split and bounded as a phrase file's are: a line ends at CR, at CR LF or at LF; its
// first 255 characters are kept (a UTF-8 line decoded to code page 437, a character the page
// lacks as "?"; any other line byte for byte) and the rest of a longer line is skipped; a
// Ctrl-Z (26) ends the text. Unlike a phrase file the source may be a FIFO or a pipe, read
// without blocking, and may grow while it is read:
//
//   | source            | at its end, without follow        | at its end, with follow         |
//   |-------------------|-----------------------------------|---------------------------------|
//   | regular file      | kEnd; Restart reads it from the   | kNone until it grows; read from |
//   |                   | top                               | the top once it shrinks         |
//   | FIFO, pipe, other | kEnd (a FIFO named: not before    | kNone, for ever; a FIFO named   |
//   |                   | its first byte); Restart gives    | is held open for writing too,   |
//   |                   | the lines it kept                 | so writers may come and go      |
//
// A line still being written (no line end yet) is given only at the end of the text, and with
// follow not at all until its end comes. Memory stays bounded: one line and one read buffer,
// and for a source that cannot be read again the first kKeptLinesLimit lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace phrase {

constexpr size_t kKeptLinesLimit = 1000;
constexpr size_t kFeedReadSize = 4096;

struct LineFeed {
  int fd = -1;
  bool owned = false;    // the descriptor was opened here and is closed by CloseLineFeed
  int old_flags = -1;    // its file status flags before it was made non-blocking; -1: unchanged
  bool regular = false;  // a regular file: it can be read again from the top
  bool follow = false;
  bool ended = false;            // the end of the text was met (its physical end or a Ctrl-Z)
  bool got_byte = false;         // a byte was ever read
  bool wait_for_writer = false;  // a FIFO opened by name: its end counts once a byte came
  // The line being assembled: its bytes (at most kLineBytesLimit), whether the rest of it is
  // skipped, and whether an LF that comes next belongs to a CR that ended the last line.
  std::string line;
  bool skipping = false;
  bool after_cr = false;
  std::string buffer;  // bytes read and not yet looked at
  size_t buffer_at = 0;
  // The lines of a source that cannot be read again, for Restart.
  std::vector<std::string> kept;
  size_t replay_at = 0;
  bool replaying = false;
};

// Opens `path` ("-": standard input, `stdin_fd`, not closed by CloseLineFeed, its flags put
// back; refused when it is a terminal, which gives the keys) for reading. A FIFO opened by name
// is opened without waiting for a writer; with `follow` it is opened for writing too, so that
// it never reports an end. A folder is refused. False, with `error` naming the path and the
// reason, when it cannot be opened.
bool OpenLineFeed(LineFeed& feed, const std::string& path, bool follow, int stdin_fd,
                  std::string* error);
void CloseLineFeed(LineFeed& feed);

enum class FeedResult {
  kLine,  // a line, in code page 437
  kNone,  // nothing yet: try again later
  kEnd,   // the end of the text (never with follow)
};
// The next line, reading at most one buffer's worth from the source.
FeedResult NextFeedLine(LineFeed& feed, std::string* line);

// After kEnd: the text from its first line again (a regular file read anew, else the kept
// lines).
void RestartLineFeed(LineFeed& feed);

}  // namespace phrase

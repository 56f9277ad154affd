#include "phrase/line_feed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/charset.h"
#include "phrase/text_source.h"
#include "phrase/zoom_state.h"

namespace phrase {
namespace {

constexpr char kCtrlZ = 26;

// The line as the zoom shows it; the assembly starts afresh.
std::string TakeLine(LineFeed& feed) {
  std::string line = console::Cp437OfTextLine(feed.line, kZoomTextSize);
  feed.line.clear();
  feed.skipping = false;
  return line;
}

// Looks at the buffered bytes until a line is complete. True when one is.
bool LineFromBuffer(LineFeed& feed) {
  while (feed.buffer_at < feed.buffer.size()) {
    const char c = feed.buffer[feed.buffer_at++];
    const bool lf_of_cr = feed.after_cr && c == '\n';
    feed.after_cr = false;
    if (lf_of_cr) continue;
    if (c == kCtrlZ) {
      feed.ended = true;
      feed.buffer.clear();
      feed.buffer_at = 0;
      return !feed.line.empty() || feed.skipping;
    }
    if (c == '\n' || c == '\r') {
      feed.after_cr = c == '\r';
      return true;
    }
    if (feed.line.size() < kLineBytesLimit) {
      feed.line.push_back(c);
    } else {
      feed.skipping = true;  // the rest of a long line is not kept
    }
  }
  feed.buffer.clear();
  feed.buffer_at = 0;
  return false;
}

// Reads one buffer's worth. False when nothing came: the end, nothing yet, or an error (an
// error ends the text, as it ends a phrase file's line).
bool ReadMore(LineFeed& feed, bool* at_end) {
  *at_end = false;
  feed.buffer.resize(kFeedReadSize);
  ssize_t n;
  do {
    n = read(feed.fd, feed.buffer.data(), feed.buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    feed.buffer.resize(static_cast<size_t>(n));
    feed.buffer_at = 0;
    feed.got_byte = true;
    return true;
  }
  feed.buffer.clear();
  feed.buffer_at = 0;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  *at_end = true;
  return false;
}

// A followed regular file that has shrunk was written anew: it is read from its top.
void NoticeShrinking(LineFeed& feed) {
  struct stat st {};
  const off_t at = lseek(feed.fd, 0, SEEK_CUR);
  if (at > 0 && fstat(feed.fd, &st) == 0 && st.st_size < at) {
    lseek(feed.fd, 0, SEEK_SET);
    feed.line.clear();
    feed.skipping = false;
    feed.after_cr = false;
  }
}

FeedResult Give(LineFeed& feed, std::string* line) {
  *line = TakeLine(feed);
  if (!feed.regular && !feed.follow && feed.kept.size() < kKeptLinesLimit) {
    feed.kept.push_back(*line);
  }
  return FeedResult::kLine;
}

}  // namespace

bool OpenLineFeed(LineFeed& feed, const std::string& path, bool follow, int stdin_fd,
                  std::string* error) {
  feed = LineFeed{};
  feed.follow = follow;
  if (path == "-") {
    // The keys come from the terminal: a text typed there would be read by both.
    if (isatty(stdin_fd)) {
      *error = "standard input is the terminal: give the text through a pipe or a file";
      return false;
    }
    feed.fd = stdin_fd;
  } else {
    struct stat st {};
    const bool fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    // Held open for writing as well, a followed FIFO has a writer for as long as it is read,
    // so that the feed's programs may come and go without the text ever ending.
    const int access = fifo && follow ? O_RDWR : O_RDONLY;
    feed.fd = open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (feed.fd < 0) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
    feed.owned = true;
    feed.wait_for_writer = fifo;
  }
  struct stat st {};
  if (fstat(feed.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    *error = path + ": " + (S_ISDIR(st.st_mode) ? "a folder, not a text" : std::strerror(errno));
    CloseLineFeed(feed);
    return false;
  }
  feed.regular = S_ISREG(st.st_mode);
  // The reads never wait, since the zoom looks for a key between them. Standard input's flags
  // belong to whoever shares it (the shell's pipe, a FIFO): they are put back on closing.
  if (!feed.regular) {
    feed.old_flags = fcntl(feed.fd, F_GETFL);
    if (feed.old_flags >= 0) fcntl(feed.fd, F_SETFL, feed.old_flags | O_NONBLOCK);
  }
  return true;
}

void CloseLineFeed(LineFeed& feed) {
  if (feed.fd >= 0 && feed.old_flags >= 0) fcntl(feed.fd, F_SETFL, feed.old_flags);
  feed.old_flags = -1;
  if (feed.owned && feed.fd >= 0) close(feed.fd);
  feed.fd = -1;
  feed.owned = false;
}

FeedResult NextFeedLine(LineFeed& feed, std::string* line) {
  if (feed.replaying) {
    if (feed.replay_at < feed.kept.size()) {
      *line = feed.kept[feed.replay_at++];
      return FeedResult::kLine;
    }
    return FeedResult::kEnd;
  }
  if (LineFromBuffer(feed)) return Give(feed, line);
  if (feed.ended) return feed.follow ? FeedResult::kNone : FeedResult::kEnd;
  if (feed.follow && feed.regular) NoticeShrinking(feed);
  bool at_end = false;
  if (ReadMore(feed, &at_end) && LineFromBuffer(feed)) return Give(feed, line);
  if (feed.ended) {
    if (!feed.line.empty() || feed.skipping) return Give(feed, line);
    return feed.follow ? FeedResult::kNone : FeedResult::kEnd;
  }
  if (!at_end || feed.follow) return FeedResult::kNone;
  // A FIFO without a writer yet reads as its end: the text has not started.
  if (feed.wait_for_writer && !feed.got_byte) return FeedResult::kNone;
  feed.ended = true;
  if (!feed.line.empty() || feed.skipping) return Give(feed, line);
  return FeedResult::kEnd;
}

void RestartLineFeed(LineFeed& feed) {
  feed.line.clear();
  feed.skipping = false;
  feed.after_cr = false;
  feed.buffer.clear();
  feed.buffer_at = 0;
  if (feed.regular) {
    lseek(feed.fd, 0, SEEK_SET);
    feed.ended = false;
    return;
  }
  feed.replaying = true;
  feed.replay_at = 0;
}

}  // namespace phrase

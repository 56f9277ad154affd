// The lines of a text from the shell, read a piece at a time: split and bounded as a phrase
// file's lines, whatever the pieces the source hands over.
#include "phrase/line_feed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The lines a pipe gives when `pieces` are written into it one by one, each read before the
// next is written, and the writer then closed; "<none>" marks a read that found no whole line.
std::vector<std::string> LinesOf(const std::vector<std::string>& pieces, bool follow = false) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  // The path "-" makes the feed read the descriptor passed in, here the pipe's read end, so the
  // test decides when bytes arrive.
  phrase::LineFeed feed;
  std::string error;
  EXPECT_TRUE(phrase::OpenLineFeed(feed, "-", follow, ends[0], &error)) << error;
  std::vector<std::string> lines;
  std::string line;
  // Collects whole lines until the feed gives something else, and returns that result so the
  // caller can tell a pause from the end.
  const auto drain = [&] {
    while (true) {
      const phrase::FeedResult result = phrase::NextFeedLine(feed, &line);
      if (result == phrase::FeedResult::kLine) {
        lines.push_back(line);
        continue;
      }
      return result;
    }
  };
  for (const std::string& piece : pieces) {
    EXPECT_EQ(write(ends[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    // One mark per piece, after its lines. A piece that ends the text adds no mark, which is why
    // the Ctrl-Z case goes from "b" straight to "<end>".
    if (drain() == phrase::FeedResult::kNone) lines.push_back("<none>");
  }
  // With no writer left, a read meets end of file instead of an empty pipe. Unless the feed
  // follows, the last drain then gives an unended line such as "d" before the end.
  close(ends[1]);
  lines.push_back(drain() == phrase::FeedResult::kEnd ? "<end>" : "<none>");
  close(ends[0]);
  return lines;
}

TEST(LineFeed, LinesAreSplitAndBoundedWhateverThePieces) {
  // Longer than the 255 characters a line keeps: the other 45 must vanish and not come out as a
  // second line before "z".
  const std::string long_line(300, 'x');
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  } cases[] = {
      {"line ends", {"a\nb\r\nc\rd"}, {"a", "b", "c", "<none>", "d", "<end>"}},
      {"CR LF cut between pieces", {"a\r", "\nb\n"}, {"a", "<none>", "b", "<none>", "<end>"}},
      {"a line in three pieces",
       {"ab", "c", "d\n"},
       {"<none>", "<none>", "abcd", "<none>", "<end>"}},
      {"the rest of a long line skipped",
       {long_line + "\nz\n"},
       {std::string(255, 'x'), "z", "<none>", "<end>"}},
      {"UTF-8 as code page 437", {"\xC3\xA9t\xC3\xA9\n"}, {"\x82t\x82", "<none>", "<end>"}},
      {"Ctrl-Z ends the text",
       {"a\nb\x1A"
        "c\n"},
       {"a", "b", "<end>"}},
      {"an empty text", {""}, {"<none>", "<end>"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinesOf(c.pieces), c.lines) << c.name;
  }
}

TEST(LineFeed, FollowedTheEndIsOnlyANoneAndAnUnendedLineWaits) {
  // The closed pipe would otherwise give "b" and "<end>"; following, "b" is held back because more
  // of it could still come.
  EXPECT_EQ(LinesOf({"a\nb"}, true), (std::vector<std::string>{"a", "<none>", "<none>"}));
}

TEST(LineFeed, ARegularFileStartsAgainAndAPipeGivesItsKeptLines) {
  char name[] = "/tmp/line_feed_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "a\nb\n", 4), 4);
  close(fd);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "c\nd", 3), 3);
  // Must come before the reading loop below, which goes round again on kNone and would never
  // finish while a writer is open.
  close(ends[1]);
  for (const auto& [path, in, expected] :
       {std::tuple{std::string(name), -1, std::string("a b | a b |")},
        std::tuple{std::string("-"), ends[0], std::string("c d | c d |")}}) {
    phrase::LineFeed feed;
    std::string error;
    ASSERT_TRUE(phrase::OpenLineFeed(feed, path, false, in, &error)) << error;
    std::string seen, line;
    for (int pass = 0; pass < 2; ++pass) {
      phrase::FeedResult result;
      // The first pass empties the pipe, so its second "c d" can only come from lines the feed
      // kept. Each pass adds its lines and a bar, giving "c d | c d |".
      while ((result = phrase::NextFeedLine(feed, &line)) != phrase::FeedResult::kEnd) {
        if (result == phrase::FeedResult::kLine) seen += line + " ";
      }
      seen += "|";
      phrase::RestartLineFeed(feed);
      if (pass == 0) seen += " ";
    }
    EXPECT_EQ(seen, expected) << path;
    phrase::CloseLineFeed(feed);
  }
  close(ends[0]);
  unlink(name);
}

TEST(LineFeed, AFolderAMissingPathOrATerminalIsRefused) {
  phrase::LineFeed feed;
  std::string error;
  int master = -1, terminal = -1;
  // The pseudo-terminal's second descriptor stands in for a standard input that is a terminal, so
  // the result does not depend on how the tests are run.
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(phrase::OpenLineFeed(feed, "-", false, terminal, &error));
  EXPECT_EQ(error, "standard input is the terminal: give the text through a pipe or a file");
  close(master);
  close(terminal);
  EXPECT_FALSE(phrase::OpenLineFeed(feed, "/tmp", false, 0, &error));
  EXPECT_EQ(error, "/tmp: a folder, not a text");
  EXPECT_FALSE(phrase::OpenLineFeed(feed, "/nonexistent/x", false, 0, &error));
  EXPECT_EQ(error, "/nonexistent/x: No such file or directory");
}

}  // namespace

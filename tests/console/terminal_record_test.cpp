// The terminal's options from the shell: NO_COLOR's convention and the asciicast v2 lines of a
// recording (its header, and each output event as a JSON string of whole UTF-8 characters).
#include "console/terminal_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NoColor, SetAndNotEmptyTurnsTheColoursOff) {
  EXPECT_TRUE(console::ColoursWanted(nullptr));
  EXPECT_TRUE(console::ColoursWanted(""));
  EXPECT_FALSE(console::ColoursWanted("1"));
  EXPECT_FALSE(console::ColoursWanted("0"));  // any value at all
}

TEST(Asciicast, HeaderGivesTheScreenSizeAndTerm) {
  EXPECT_EQ(console::AsciicastHeader(1700000000, "xterm-256color"),
            "{\"version\": 2, \"width\": 80, \"height\": 25, \"timestamp\": 1700000000, "
            "\"env\": {\"TERM\": \"xterm-256color\"}}\n");
  EXPECT_EQ(console::AsciicastHeader(0, "a\"b\\"),
            "{\"version\": 2, \"width\": 80, \"height\": 25, \"timestamp\": 0, "
            "\"env\": {\"TERM\": \"a\\\"b\\\\\"}}\n");
}

TEST(Asciicast, EventsAreJsonStringsOfWholeCharacters) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string held_before;
    std::string data;  // the JSON string's inside
    std::string held_after;
  } cases[] = {
      {"controls escaped", "\x1b[1;1H\r\n\t\"\\\x7f", "", "\\u001b[1;1H\\r\\n\\t\\\"\\\\\\u007f",
       ""},
      {"UTF-8 kept", "\xe2\x96\x88\xc3\xa9", "", "\xe2\x96\x88\xc3\xa9", ""},
      {"a cut character waits", "a\xe2\x96", "", "a", "\xe2\x96"},
      {"and comes whole",
       "\x88"
       "b",
       "\xe2\x96",
       "\xe2\x96\x88"
       "b",
       ""},
      {"malformed bytes replaced", "\xff\xc3(", "", "\xef\xbf\xbd\xef\xbf\xbd(", ""},
  };
  for (const Case& c : cases) {
    std::string held = c.held_before;
    EXPECT_EQ(console::AsciicastEvent(1.5, c.bytes, &held),
              "[1.500000, \"o\", \"" + c.data + "\"]\n")
        << c.name;
    EXPECT_EQ(held, c.held_after) << c.name;
  }
}

}  // namespace

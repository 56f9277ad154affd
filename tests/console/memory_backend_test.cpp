/*
 * Drives the console on its memory backend, where scripted keys and a virtual clock replace the
 * keyboard and real time. A test starts a console with Fresh, queues keys with their arrival
 * times, calls the functions a program would call, and then looks at the results, the clock and
 * the screen. Keys have to be queued before they are read, because a script that has run out
 * answers with Esc.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/console.h"

namespace {

using console::Console;
using console::DateTime;

// Returned by value, so each test has its own script, clock and screen. The start date matters
// only to the tests of Now and Random.
Console Fresh(DateTime start = {}) {
  Console con;
  console::MemoryStart(con, start);
  return con;
}

TEST(Keys, ReadKeyMovesTheClockToTheKeysArrival) {
  Console con = Fresh();
  // The last argument counts from the key before, so 'a' arrives at 500 and 'b' at 700. The pause
  // from 500 to 1500 passes over 'b', which is then read without moving the clock.
  console::AddKey(con, 'a', 500);
  console::AddKey(con, 'b', 200);  // 200 ms after 'a'
  EXPECT_FALSE(console::KeyPressed(con));
  EXPECT_EQ(console::ReadKey(con), 'a');
  EXPECT_EQ(con.memory.now_ms, 500u);
  console::Delay(con, 1000);  // 'b' arrives during the pause and waits
  EXPECT_TRUE(console::KeyPressed(con));
  EXPECT_EQ(console::ReadKey(con), 'b');
  EXPECT_EQ(con.memory.now_ms, 1500u);  // a key that already waits costs no time
  EXPECT_FALSE(con.memory.exhausted);
}

TEST(Keys, KeyPressedTakesNothing) {
  Console con = Fresh();
  console::AddKeys(con, "xy");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(console::KeyPressed(con));
  EXPECT_EQ(console::ReadKey(con), 'x');
  EXPECT_EQ(console::ReadKey(con), 'y');
}

TEST(Keys, ExtendedKeysComeAsZeroThenTheirSecondCode) {
  Console con = Fresh();
  console::AddKey(con, console::F(1));
  console::AddKey(con, console::Ext(console::kScanShiftTab));
  console::AddKey(con, console::F(12));
  EXPECT_EQ(console::ReadKey(con), 0);
  EXPECT_TRUE(console::KeyPressed(con));  // the second code waits
  EXPECT_EQ(console::ReadKey(con), console::kScanF1);
  EXPECT_EQ(console::ReadKey(con), 0);
  EXPECT_EQ(console::ReadKey(con), 15);
  EXPECT_EQ(console::ReadKey(con), 0);
  EXPECT_EQ(console::ReadKey(con), 134);
}

// If SkipKey took only the leading zero of F1, the second call would take its second code and
// leave 'x' for ReadKey. Instead that call waits until 700 for 'x'.
TEST(Keys, SkipKeyThrowsAwayOneWholeKey) {
  Console con = Fresh();
  console::AddKey(con, console::F(1));
  console::AddKey(con, 'x', 700);  // arrives while SkipKey waits
  console::AddKey(con, 'y');
  console::SkipKey(con);  // both codes of F1
  EXPECT_EQ(con.pending_second_code, -1);
  console::SkipKey(con);
  EXPECT_EQ(con.memory.now_ms, 700u);
  EXPECT_EQ(console::ReadKey(con), 'y');
}

// Times here are absolute, and keys with the same time keep the order in which they were added:
// 'c' before 'd' at 300.
TEST(Keys, AddKeyAtKeepsArrivalOrder) {
  Console con = Fresh();
  console::AddKeyAt(con, 300, 'c');
  console::AddKeyAt(con, 100, 'a');
  console::AddKeyAt(con, 300, 'd');
  console::AddKeyAt(con, 200, 'b');
  std::string got;
  for (int i = 0; i < 4; ++i) got += static_cast<char>(console::ReadKey(con));
  EXPECT_EQ(got, "abcd");
  EXPECT_EQ(con.memory.now_ms, 300u);
}

TEST(Keys, AnEmptyScriptAnswersEscForever) {
  Console con = Fresh();
  console::AddKey(con, 'a');
  EXPECT_EQ(console::ReadKey(con), 'a');
  // Reading the last key does not yet count as running out; the first look that finds no key does.
  EXPECT_FALSE(con.memory.exhausted);
  EXPECT_TRUE(console::KeyPressed(con));
  EXPECT_TRUE(con.memory.exhausted);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(console::ReadKey(con), console::kEsc);
  // Returns at once: with the script used up an Esc is always ready, so the clock stays at 0.
  EXPECT_TRUE(console::WaitKey(con, 1000));
  EXPECT_EQ(con.memory.now_ms, 0u);
}

TEST(Keys, WaitKeyWaitsAtMostItsTime) {
  Console con = Fresh();
  console::AddKeyAt(con, 700, 'k');
  EXPECT_FALSE(console::WaitKey(con, 500));
  EXPECT_EQ(con.memory.now_ms, 500u);
  // Uses only 200 of its 500 ms, from 500 to 700, and leaves the key for ReadKey.
  EXPECT_TRUE(console::WaitKey(con, 500));
  EXPECT_EQ(con.memory.now_ms, 700u);  // stopped at the key's arrival
  EXPECT_EQ(console::ReadKey(con), 'k');
  EXPECT_EQ(con.memory.delayed_ms, 0u);  // waiting for a key is not a pause
}

TEST(Clock, DelayAdvancesTheVirtualClockExactly) {
  Console con = Fresh();
  console::Delay(con, 0);
  console::Delay(con, 300);
  console::Delay(con, 65535);
  // 300 + 65535 is more than 16 bits hold; a counter that wrapped would show 299.
  EXPECT_EQ(con.memory.now_ms, 65835u);
  EXPECT_EQ(con.memory.delayed_ms, 65835u);
}

TEST(Clock, ToneRingsThenPauses) {
  Console con = Fresh();
  console::Tone(con, 220, 200);
  EXPECT_EQ(con.memory.bells, 1);
  EXPECT_EQ(con.memory.now_ms, 200u);
}

// Hundredths are cut, not rounded: 1234 ms is 1 second and 23 hundredths. Carries run through
// every field, as 95 + 6 hundredths gives 1 second and 1 hundredth. February has 29 days in 1996
// and 2000 but 28 in 1900.
TEST(Clock, NowIsTheStartPlusVirtualTimeInCalendarArithmetic) {
  struct Case {
    DateTime start;
    uint64_t ms;
    DateTime expected;
  } cases[] = {
      {{1994, 1, 1, 12, 0, 0, 0}, 1234, {1994, 1, 1, 12, 0, 1, 23}},
      {{1994, 1, 1, 12, 0, 0, 95}, 60, {1994, 1, 1, 12, 0, 1, 1}},
      {{1994, 12, 31, 23, 59, 59, 99}, 10, {1995, 1, 1, 0, 0, 0, 0}},
      {{1996, 2, 28, 23, 0, 0, 0}, 3'600'000, {1996, 2, 29, 0, 0, 0, 0}},
      {{1900, 2, 28, 23, 0, 0, 0}, 3'600'000, {1900, 3, 1, 0, 0, 0, 0}},
      {{2000, 2, 28, 12, 0, 0, 0}, 2 * 86'400'000ULL, {2000, 3, 1, 12, 0, 0, 0}},
      {{1994, 4, 30, 0, 0, 0, 0}, 86'400'000, {1994, 5, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Console con = Fresh(c.start);
    con.memory.now_ms = c.ms;
    const DateTime t = console::Now(con);
    const DateTime& e = c.expected;
    EXPECT_EQ(std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second, t.hundredths),
              std::tie(e.year, e.month, e.day, e.hour, e.minute, e.second, e.hundredths))
        << c.start.year << "-" << c.start.month << "-" << c.start.day << " + " << c.ms;
  }
}

TEST(Random, StaysInRangeAndRepeatsFromTheSameClock) {
  Console a = Fresh({1994, 3, 4, 10, 20, 30, 40});
  Console b = Fresh({1994, 3, 4, 10, 20, 30, 40});
  console::Randomize(a);
  console::Randomize(b);
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) {
    const int x = console::Random(a, 9);
    ASSERT_EQ(x, console::Random(b, 9));
    ASSERT_GE(x, 0);
    ASSERT_LT(x, 9);
    seen.insert(x);
  }
  // The fixed start time fixes the seed, so all nine values turn up on every run and not by luck.
  EXPECT_EQ(seen.size(), 9u);
  // An empty range gives 0.
  EXPECT_EQ(console::Random(a, 0), 0);

  Console later = Fresh({1994, 3, 4, 10, 20, 30, 41});
  console::Randomize(later);
  // Goes back to the first seed, since drawing numbers has not moved a's clock. The two consoles
  // then differ only by one hundredth of a second in their start.
  console::Randomize(a);
  std::string from_a, from_later;
  for (int i = 0; i < 8; ++i) {
    from_a += static_cast<char>('0' + console::Random(a, 10));
    from_later += static_cast<char>('0' + console::Random(later, 10));
  }
  // Eight digits are compared because single draws from different seeds may well agree.
  EXPECT_NE(from_a, from_later);
}

TEST(ReadLine, EchoesTakesBackAndEndsOnEnter) {
  Console con = Fresh();
  console::GotoXY(con, 5, 3);
  console::AddKeys(con, "ab");
  console::AddKey(con, console::kBackspace);
  // If only the zero were dropped, the second code, 60, would be typed as '<'.
  console::AddKey(con, console::F(2));  // ignored, second code too
  console::AddKeys(con, "c\x01\xe9");   // a control key is ignored, 233 is a character
  console::AddKeys(con, "\rrest");
  EXPECT_EQ(console::ReadLine(con), "ac\xe9");
  EXPECT_EQ(console::RowText(con, 3).substr(0, 10), "    ac\xe9   ");
  // Three characters from column 5 leave the cursor at 8. Enter takes nothing after itself, so 'r'
  // is still waiting.
  EXPECT_EQ(console::WhereX(con), 8);
  EXPECT_EQ(console::ReadKey(con), 'r');
}

// The cursor must not move left of column 5, where the input began.
TEST(ReadLine, BackspaceOnAnEmptyLineDoesNothing) {
  Console con = Fresh();
  console::GotoXY(con, 5, 3);
  console::AddKeys(con, "\b\bx\r");
  EXPECT_EQ(console::ReadLine(con), "x");
  EXPECT_EQ(console::RowText(con, 3).substr(0, 6), "    x ");
}

// Enter never comes once the script is used up, so ReadLine has to stop by itself; it keeps what
// was typed.
TEST(ReadLine, EndsWhenTheScriptRunsOut) {
  Console con = Fresh();
  console::AddKeys(con, "12");
  EXPECT_EQ(console::ReadLine(con), "12");
  EXPECT_TRUE(con.memory.exhausted);
  EXPECT_EQ(console::ReadLine(con), "");
}

TEST(EndProgram, RecordsTheEndAndCallsTheHook) {
  Console con = Fresh();
  // On this backend the call returns, so the test can look at the recorded end.
  console::EndProgram(con, 3);
  EXPECT_TRUE(con.ended);
  EXPECT_EQ(con.exit_code, 3);

  // Starts at -1 so that the exit code 0 proves the hook was called.
  int seen = -1;
  Console hooked = Fresh();
  hooked.on_end = [&](int code) { seen = code; };
  console::EndProgram(hooked, 0);
  EXPECT_EQ(seen, 0);
  EXPECT_TRUE(hooked.ended);
}

}  // namespace

/*
 * Checks the conversions between the terminal's side and the PC's: curses input to key codes, Alt
 * keys to scan codes, and code page 437 to and from Unicode and ASCII. No terminal is started; the
 * tests are mostly tables of inputs and results. For the decoder, small helpers build lists of
 * steps, and ExpectDecoded feeds each list to a new decoder and compares the keys and requests
 * that come out. NCURSES_NOMACROS has to be defined before curses.h, or its macros could rewrite
 * ordinary C++ names.
 */
#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <cctype>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/charset.h"
#include "console/keymap.h"

namespace {

using console::Ext;
using console::KeyCode;

// A result of 0 means no key. The euro sign has no byte in the code page; the smiley has one on
// the screen, byte 1, but as a key that would be Ctrl-A, so it gives 0 too. F1 to F10 run from 59
// to 68, while F11 and F12 jump to 133 and 134.
TEST(KeyFromCurses, MapsTerminalKeysToPcCodes) {
  struct Case {
    // Tells a KEY_ value from a Unicode character; the number alone cannot, since KEY_ values lie
    // above 255, where characters lie too.
    bool function_key;
    uint32_t code;
    KeyCode expected;
  } cases[] = {
      {false, 'a', 'a'},
      {false, '~', '~'},
      {false, ' ', ' '},
      {false, '\r', 13},
      {false, '\t', 9},
      {false, 127, 8},
      {false, 8, 8},
      {false, 27, 27},
      {false, 3, 3},
      {false, 4, 4},  // Ctrl-C and Ctrl-D reach the program
      {false, 19, 19},
      {false, 26, 26},
      {false, 0, 0},
      {false, U'é', 130},
      {false, U'═', 205},
      {false, U'█', 219},
      {false, U'€', 0},
      {false, U'☺', 0},
      {true, KEY_ENTER, 13},
      {true, KEY_BACKSPACE, 8},
      {true, KEY_F(1), Ext(59)},
      {true, KEY_F(10), Ext(68)},
      {true, KEY_F(11), Ext(133)},
      {true, KEY_F(12), Ext(134)},
      {true, KEY_HOME, Ext(71)},
      {true, KEY_UP, Ext(72)},
      {true, KEY_PPAGE, Ext(73)},
      {true, KEY_LEFT, Ext(75)},
      {true, KEY_RIGHT, Ext(77)},
      {true, KEY_END, Ext(79)},
      {true, KEY_DOWN, Ext(80)},
      {true, KEY_NPAGE, Ext(81)},
      {true, KEY_IC, Ext(82)},
      {true, KEY_DC, Ext(83)},
      {true, KEY_BTAB, Ext(15)},
      {true, KEY_FIND, Ext(71)},
      {true, KEY_SELECT, Ext(79)},
      {true, KEY_F(13), 0},
      {true, KEY_RESIZE, 0},
      {true, KEY_MOUSE, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::KeyFromCurses(c.function_key, c.code), c.expected)
        << (c.function_key ? "key " : "char ") << c.code;
  }
}

TEST(AltScanCode, IsTheDosScanCodeOfTheKey) {
  // The keys stand in keyboard order, so the codes run on within a row and jump between rows: P is
  // 25 and A is 30, L is 38 and Z is 44.
  const std::string keys = "QWERTYUIOPASDFGHJKLZXCVBNM1234567890-=";
  const int codes[] = {16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  30,  31, 32,
                       33,  34,  35,  36,  37,  38,  44,  45,  46,  47,  48,  49, 50,
                       120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131};
  // The loop indexes codes by position in keys, so a shorter table would be read past its end.
  ASSERT_EQ(keys.size(), std::size(codes));
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(console::AltScanCode(static_cast<unsigned char>(keys[i])), codes[i]) << keys[i];
    // Letter case must not matter; digits, '-' and '=' have none and are simply asked for twice.
    EXPECT_EQ(console::AltScanCode(std::tolower(static_cast<unsigned char>(keys[i]))), codes[i])
        << keys[i];
  }
  // The shifted character is not looked up by its key: '1' gives 120, but '!' gives 0.
  for (uint32_t c : {uint32_t{' '}, uint32_t{'!'}, uint32_t{'['}, uint32_t{';'}, uint32_t{13},
                     uint32_t{0}, uint32_t{U'é'}}) {
    EXPECT_EQ(console::AltScanCode(c), 0) << c;
  }
}

// Sequences of terminal input, each a character ('x'), a function key ({true, KEY_...}) or
// kTimeout (nothing came within the wait the decoder asked for), and what they make.
struct Step {
  // When set, input is ignored and the decoder gets a null pointer instead.
  bool timeout = false;
  console::CursesInput input;
};
const Step kTimeout{true, {}};
Step ch(uint32_t c) {
  return Step{false, {false, c}};
}
Step key(int k) {
  return Step{false, {true, static_cast<uint32_t>(k)}};
}
// The cast to unsigned char keeps bytes above 127 from turning into huge codes by sign extension.
std::vector<Step> Text(std::string_view bytes) {
  std::vector<Step> steps;
  for (const char c : bytes) steps.push_back(ch(static_cast<unsigned char>(c)));
  return steps;
}
// Mixes typed text with steps that Text cannot express, such as a timeout or a function key.
std::vector<Step> Join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
struct Case {
  const char* what;
  std::vector<Step> steps;
  // The keys of the whole sequence in order, without telling which step released them.
  std::vector<KeyCode> keys;
  int end_requests = 0;
  int suspends = 0;
};
template <size_t N>
void ExpectDecoded(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    // A new decoder for each case, so that a sequence left unfinished by one cannot swallow the
    // start of the next.
    console::KeyDecoder decoder;
    std::vector<KeyCode> keys;
    int end_requests = 0, suspends = 0;
    for (const Step& step : c.steps) {
      const console::DecodedInput out =
          console::DecodeInput(decoder, step.timeout ? nullptr : &step.input);
      // One step can release several keys: after Esc, the Up key brings out both the Esc held back
      // and its own code, 27 and then Ext(72).
      keys.insert(keys.end(), out.keys, out.keys + out.count);
      end_requests += out.end_request;
      suspends += out.suspend;
    }
    EXPECT_EQ(keys, c.keys) << c.what;
    EXPECT_EQ(end_requests, c.end_requests) << c.what;
    EXPECT_EQ(suspends, c.suspends) << c.what;
  }
}

// An Esc is held until the next step decides its meaning. With 'x' it becomes Alt-x, Ext(45), and
// no 27 appears; with a second Esc the first is released and the second is held, so that case
// needs a timeout to give 27 twice. Alt with a key that has no code drops both. Ctrl-C and Ctrl-Z,
// plain codes 3 and 26 to KeyFromCurses, become requests here, and Ctrl-C also discards a held
// Esc.
TEST(DecodeInput, EscAltCtrlCAndCtrlZ) {
  const Case cases[] = {
      {"plain keys", {ch('a'), ch(13), key(KEY_F(1))}, {'a', 13, Ext(59)}},
      {"a lone Esc waits for the delay", {ch(27), kTimeout}, {27}},
      {"a timeout without Esc gives nothing", {kTimeout, ch('a'), kTimeout}, {'a'}},
      {"Alt-x", {ch(27), ch('x')}, {Ext(45)}},
      {"Alt-Q, Alt-M, Alt-1, Alt-0",
       {ch(27), ch('q'), ch(27), ch('M'), ch(27), ch('1'), ch(27), ch('0')},
       {Ext(16), Ext(50), Ext(120), Ext(129)}},
      {"Alt with a key without a code", {ch(27), ch(';'), ch(27), ch(13), ch('a')}, {'a'}},
      {"Esc Esc", {ch(27), ch(27), kTimeout}, {27, 27}},
      {"Esc then a function key", {ch(27), key(KEY_UP)}, {27, Ext(72)}},
      {"Esc then an unknown function key", {ch(27), key(KEY_MOUSE)}, {27}},
      {"Alt-x, then x", {ch(27), ch('x'), ch('x')}, {Ext(45), 'x'}},
      {"Ctrl-C", {ch(3)}, {}, 1},
      {"Ctrl-Z", {ch(26), ch('a')}, {'a'}, 0, 1},
      {"Ctrl-D and Ctrl-S stay keys", {ch(4), ch(19)}, {4, 19}},
      {"Ctrl-C after Esc", {ch(27), ch(3)}, {}, 1},
  };
  ExpectDecoded(cases);
}

// Sequences that curses does not know reach the decoder byte by byte; none of their bytes is a
// key, and only a bracketed paste's text is typed.
TEST(DecodeInput, UnknownSequencesAreDroppedWholeAndPastesTyped) {
  // A mouse report may arrive whole or, after KEY_MOUSE, as its tail: in SGR form up to the final
  // M, in X10 form exactly three bytes. Esc O, Esc P and Esc [ are both sequence starts and Alt
  // keys, and only the timeout settles which. An Esc or a tab that breaks into a sequence drops
  // what came before but still counts itself. One paste literal is split after \x1b because the
  // hex escape would otherwise take in the 'b'.
  const Case cases[] = {
      {"Ctrl-Alt-F6 as xterm sends it", Text("\x1b[17;7~a"), {'a'}},
      {"SS3 with modifiers", Text("\x1bO5Pa"), {'a'}},
      {"an SGR mouse report", Text("\x1b[<0;12;5Ma\x1b[<0;12;5m"), {'a'}},
      {"an X10 mouse report", Text("\x1b[M !!a"), {'a'}},
      {"an SGR report whose start curses took", Join({key(KEY_MOUSE)}, Text("0;12;5Ma")), {'a'}},
      {"an X10 report whose start curses took", Join({key(KEY_MOUSE)}, Text(" !\"a")), {'a'}},
      {"a cursor position report", Text("\x1b[12;5Rx"), {'x'}},
      {"a Linux console function key", Text("\x1b[[Ex"), {'x'}},
      {"an OSC ended by BEL", Text("\x1b]11;rgb:0000/0000/0000\ax"), {'x'}},
      {"an OSC ended by Esc backslash", Text("\x1b]0;title\x1b\\x"), {'x'}},
      {"a DCS reply", Text("\x1bP1$r0m\x1b\\x"), {'x'}},
      {"a bracketed paste", Text("\x1b[200~Hi 7\x1b[201~x"), {'H', 'i', ' ', '7', 'x'}},
      {"a paste's Esc is no key",
       Text("\x1b[200~a\x1b"
            "b\x1b[201~"),
       {'a', 'b'}},
      {"a paste then Esc", Join(Text("\x1b[200~a\x1b[201~\x1b"), {kTimeout}), {'a', 27}},
      {"a sequence cut short by Esc", Join(Text("\x1b[12\x1b"), {kTimeout}), {27}},
      {"a sequence cut short by a control", Text("\x1b[12\t"), {9}},
      {"a sequence cut short by time", Join(Text("\x1b[12"), {kTimeout, ch('x')}), {'x'}},
      {"a string cut short by Esc x", Text("\x1b]0;t\x1bx"), {Ext(45)}},
      {"Esc O alone is Alt-O", Join(Text("\x1bO"), {kTimeout}), {Ext(24)}},
      {"Esc P alone is Alt-P", Join(Text("\x1bP"), {kTimeout}), {Ext(25)}},
      {"Esc [ alone is Alt-[, no key", Join(Text("\x1b["), {kTimeout, ch('x')}), {'x'}},
      {"a function key ends a sequence", {ch(27), ch('['), key(KEY_UP)}, {Ext(72)}},
      {"Ctrl-C inside a paste still acts", Text("\x1b[200~a\x03"), {'a'}, 1},
  };
  // The plain 'a' or 'x' after many sequences shows that they ended at the right byte: ending
  // early would type extra keys, ending late would lose the letter.
  ExpectDecoded(cases);
}

// Esc costs one wait: curses has waited for what follows an Esc before it hands the Esc over,
// so the decoder asks for no second wait after it; inside a sequence it waits for the rest.
TEST(DecodeInput, WaitsOnceAfterEsc) {
  console::KeyDecoder decoder;
  // -1 means that nothing is held back; 0 means that something is, but no further wait is wanted.
  EXPECT_EQ(console::PendingWaitMs(decoder), -1);
  const console::CursesInput esc{false, 27}, bracket{false, '['}, tilde{false, '~'};
  console::DecodeInput(decoder, &esc);
  EXPECT_EQ(console::PendingWaitMs(decoder), 0);
  console::DecodeInput(decoder, &bracket);
  EXPECT_EQ(console::PendingWaitMs(decoder), console::kAltDelayMs);
  // The final '~' completes the sequence, so nothing is pending again although no key came out.
  console::DecodeInput(decoder, &tilde);
  EXPECT_EQ(console::PendingWaitMs(decoder), -1);
}

TEST(Cp437, ShowsTheBoxesBlocksLettersAndControlGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t unicode;
    char ascii;
  } cases[] = {
      {'A', U'A', 'A'}, {0, U' ', ' '},   {1, U'☺', 'o'},   {7, U'•', '.'},   {16, U'►', '>'},
      {24, U'↑', '^'},  {31, U'▼', 'v'},  {127, U'⌂', '^'}, {128, U'Ç', 'C'}, {130, U'é', 'e'},
      {154, U'Ü', 'U'}, {176, U'░', '#'}, {179, U'│', '|'}, {186, U'║', '|'}, {187, U'╗', '+'},
      {188, U'╝', '+'}, {196, U'─', '-'}, {200, U'╚', '+'}, {201, U'╔', '+'}, {205, U'═', '-'},
      {219, U'█', '#'}, {223, U'▀', '#'}, {225, U'ß', 'B'}, {227, U'π', 'p'}, {248, U'°', 'o'},
      {254, U'■', '#'}, {255, U' ', ' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::Cp437ToUnicode(c.byte), c.unicode) << int(c.byte);
    EXPECT_EQ(console::Cp437ToAscii(c.byte), c.ascii) << int(c.byte);
  }
  // Every byte 128..254 reads back from its glyph: the table has no duplicates.
  for (int b = 128; b < 255; ++b) {
    EXPECT_EQ(console::Cp437FromUnicode(console::Cp437ToUnicode(static_cast<uint8_t>(b))), b);
  }
}

// A text line in code page 437: decoded when it is UTF-8 with a multi-byte sequence, else as is.
TEST(Cp437, TextLinesInUtf8AreDecodedAndOthersTakenByteForByte) {
  const struct {
    const char* name;
    // A letter from a to f right after a hex escape is itself written as an escape, such as \x61,
    // because the escape would take it in as another digit.
    std::string line;
    // Limits the bytes of the result, not of the input. In "cut to characters" ten bytes hold four
    // characters; two become \x82, the first euro sign becomes '?', and the limit of 3 is reached.
    size_t max;
    std::string text;
    // The characters replaced by '?', in order and with repeats. One beyond the cut is not listed,
    // so that same case names a single euro sign.
    std::u32string lacking;
  } cases[] = {
      {"ascii", "Hello, World!\x01\x1A", 255, "Hello, World!\x01\x1A", U""},
      {"utf-8 latin",
       "\xC3\x87\x61 co\xC3\xBBte 5 \xC2\xA3, na\xC3\xAFve Stra\xC3\x9F\x65 \xC2\xBD", 255,
       "\x80\x61 co\x96te 5 \x9C, na\x8Bve Stra\xE1\x65 \xAB", U""},
      {"pictures and lines", "\xE2\x98\xBA\xE2\x8C\x82\xE2\x95\x94\xC2\xA0", 255,
       "\x01\x7F\xC9\xFF", U""},
      {"lacking", "5 \xE2\x82\xAC or \xF0\x9F\x98\x80 \xE2\x82\xAC", 255, "5 ? or ? ?",
       U"€\U0001F600€"},
      {"code page 437 bytes", "Stra\xE1\x65 \x9C \xC9\xCD\xBB", 255,
       "Stra\xE1\x65 \x9C \xC9\xCD\xBB", U""},
      {"cut short sequence", "caf\xC3", 255, "caf\xC3", U""},
      {"overlong", "\xC0\xAF", 255, "\xC0\xAF", U""},
      {"surrogate", "\xED\xA0\x80", 255, "\xED\xA0\x80", U""},
      {"cut to characters", "\xC3\xA9\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC", 3, "\x82\x82?", U"€"},
      {"bytes cut", "abcdef", 4, "abcd", U""},
  };
  for (const auto& c : cases) {
    std::u32string lacking;
    EXPECT_EQ(console::Cp437OfTextLine(c.line, c.max, &lacking), c.text) << c.name;
    EXPECT_EQ(lacking, c.lacking) << c.name;
  }
  // Every byte but 0 comes back from the character that shows it (255 shows as a blank but is
  // the no-break space), and the control codes from themselves.
  for (int b = 1; b < 256; ++b) {
    const char32_t c = b == 255 ? U'\u00A0' : console::Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(console::Cp437OfCharacter(c), b) << b;
  }
  // Two characters can lead to one byte: the tab itself and the picture shown for byte 9 both give
  // 9.
  EXPECT_EQ(console::Cp437OfCharacter(U'\t'), 9);
  // A character without a byte gives -1 here, where KeyFromCurses gives 0.
  EXPECT_EQ(console::Cp437OfCharacter(U'€'), -1);
}

}  // namespace

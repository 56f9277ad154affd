// The console: an 80 x 25 colour text screen, the keyboard, the clock, the tone and the
// end of the program, as the two programs expect of their machine.
//
// The screen model below is the truth. The terminal backend (ncursesw) only shows it, drawing
// what changed whenever the program waits for or polls a key, or pauses. The in-memory backend
// has a virtual clock and a script of keys, so whole program sessions run in tests without
// sleeping. Forms and programs talk to this header only, never to curses.
//
// Positions count from 1 as (column, row). Colours are the PC's: foreground 0-15
// (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 the bright
// ones, 14 yellow, 15 white), background 0-7. Cell bytes are code page 437.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
};

struct Screen {
  Cell cells[kRows][kColumns];  // cells[row - 1][column - 1]
  int column = 1;               // the cursor, 1..80
  int row = 1;                  // the cursor, 1..25
  uint8_t fg = 7;               // colours of the next byte written or cleared
  uint8_t bg = 0;
  bool pending_wrap = false;  // the last byte filled column 80; the wrap happens on the next byte
};

struct DateTime {
  int year = 1994, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// A key as a backend delivers it: a character code 1..255, or kExtended | second code.
using KeyCode = uint16_t;
constexpr KeyCode kExtended = 0x100;
constexpr KeyCode Ext(uint8_t scan) {
  return kExtended | scan;
}

// Character codes and the second codes of extended keys.
constexpr uint8_t kCtrlD = 4, kBackspace = 8, kTab = 9, kEnter = 13, kEsc = 27;
constexpr uint8_t kScanShiftTab = 15, kScanF1 = 59, kScanF10 = 68, kScanF11 = 133, kScanF12 = 134;
constexpr uint8_t kScanHome = 71, kScanUp = 72, kScanPgUp = 73, kScanLeft = 75, kScanRight = 77;
constexpr uint8_t kScanEnd = 79, kScanDown = 80, kScanPgDn = 81, kScanIns = 82, kScanDel = 83;
constexpr KeyCode F(int n) {
  return Ext(static_cast<uint8_t>(n <= 10 ? kScanF1 + n - 1 : n == 11 ? kScanF11 : kScanF12));
}

// State of the in-memory backend: a virtual clock and the keys a test scripts.
struct MemoryBackend {
  struct ScriptedKey {
    uint64_t at_ms;  // virtual time at which the key arrives
    KeyCode key;
  };
  std::deque<ScriptedKey> keys;  // in order of arrival
  uint64_t now_ms = 0;           // virtual milliseconds since `start`
  DateTime start;                // the wall clock at now_ms == 0 (no time zone, no DST)
  int bells = 0;                 // tones and bell bytes so far (counted on a terminal too)
  uint64_t delayed_ms = 0;       // sum of all pauses so far
  // When the script has run out the user is taken to press Esc, again and again: a key is
  // always waiting and ReadKey answers 27, so every program path that reads or polls ends.
  bool exhausted = false;  // set the first time a key was wanted after the script ran out
};

struct TerminalBackend;  // the curses side, defined in terminal.cpp

enum class BackendKind { kMemory, kTerminal };

// One console per program. Not to be copied while a terminal is attached (it owns it).
struct Console {
  Screen screen;
  BackendKind kind = BackendKind::kMemory;
  MemoryBackend memory;                 // used when kind == kMemory
  TerminalBackend* terminal = nullptr;  // owned; used when kind == kTerminal
  int pending_second_code = -1;         // ReadKey gave the 0 of an extended key; this comes next
  std::deque<KeyCode> typed_ahead;      // keys the program types itself (TypeAhead), read first
  uint64_t random_state = 1;
  // Ending the program. `EndProgram` calls `on_end` when set (the terminal's restores the
  // terminal and exits the process), else it only records the end. Either way `ended` is set
  // and every loop of the programs checks it, so a test sees the end without losing its process.
  std::function<void(int exit_code)> on_end;
  bool ended = false;
  int exit_code = 0;
  // A request to end the program: the number of the signal (SIGTERM, SIGHUP) that asked for
  // it, 0 when none. From then on a key is always waiting and every key read answers Esc, and
  // a line being read ends, so that field input, a zoom or a preview ends and the program
  // leaves by its own way out, flushing and closing its files. The terminal backend sets it;
  // a test may set it on a memory console.
  int end_requested = 0;
};

// --- Set-up --------------------------------------------------------------------------------

// Puts the console on the in-memory backend (stopping a terminal first): a fresh virtual
// clock at 0 ms showing `start`, no keys scripted, no bells. The screen is left as it is.
void MemoryStart(Console& con, const DateTime& start);
// Script keys: each arrives `after_ms` after the last key still in the script, or after now
// when the script is empty or its last key has already arrived. Keys never arrive out of order.
void AddKey(Console& con, KeyCode key, uint64_t after_ms = 0);
void AddKeys(Console& con, std::string_view text, uint64_t after_ms = 0);  // one key per byte
// A key that arrives at virtual time `at_ms`, placed in order of arrival (after keys of the
// same time scripted before it).
void AddKeyAt(Console& con, uint64_t at_ms, KeyCode key);

// Starts the terminal backend on standard input and output: raw mode, no echo, keypad keys,
// colours. On success `con.kind` is kTerminal, `con.on_end` restores the terminal and exits
// the process with the code, and the terminal is also restored when the process exits any
// other way through exit(), or on SIGTERM, SIGHUP, SIGQUIT or SIGINT. SIGQUIT ends the process
// by that signal, at the latest a second later, the next time the console waits, polls or
// pauses. SIGTERM, SIGHUP and SIGINT, and the key Ctrl-C as SIGINT, noticed as soon, set
// `end_requested` instead, so that the program ends its own way; TerminalStop then ends the
// process by the signal (exit status 128 + its number, 130 after Ctrl-C), and a program still
// running 5 seconds after the request is ended as on SIGQUIT. The key Ctrl-Z and SIGTSTP
// suspend the program: the terminal restored, the process stopped; continued, the whole
// screen is drawn again (after any SIGCONT too). Other keys are decoded by DecodeInput
// (keymap.h): an Alt key comes as Ext(its DOS scan code). Already started: true and nothing
// changes. False, with a message in `error`, when standard input or output is not a terminal,
// TERM is not set or names a type unknown here or one that cannot move the cursor (dumb),
// each named, or when the terminal is smaller than 80 x 25, naming the size needed and the
// size found; the terminal is then left as it was and the console keeps its memory backend.
bool TerminalStart(Console& con, std::string* error);
// Restores the terminal (endwin; on a terminal without a screen of its own for full-screen
// programs, such as the Linux console, the screen is also cleared, as leaving that screen
// clears it elsewhere) and frees the terminal backend; the console goes back to a memory
// backend (`on_end` stays as it is). Safe to call more than once and on a memory
// console. When a signal asked the program to end (`end_requested`), the process then ends by
// that signal.
void TerminalStop(Console& con);

// Ends the program with `exit_code`: see Console::on_end.
void EndProgram(Console& con, int exit_code);

// --- Screen ----------------------------------------------------------------------------------

// Moves the cursor and cancels a pending wrap; a position off the screen is ignored.
void GotoXY(Console& con, int column, int row);
int WhereX(const Console& con);
int WhereY(const Console& con);
void TextColor(Console& con, int fg);       // 0..15
void TextBackground(Console& con, int bg);  // 0..7
void ClrScr(Console& con);                  // blanks in the current colours, cursor to (1, 1)
void ClrEol(Console& con);                  // blanks from the cursor to column 80
// Writes bytes at the cursor as a DOS console does: 7 rings, 8 steps left (not past column 1),
// 10 goes down a row, 13 to column 1; every other byte is stored with the current colours and
// the cursor moves right, wrapping (pending, as in xterm) and scrolling at the bottom.
// Control moves (8, 10, 13) cancel a pending wrap; 8 with a wrap pending stays in column 80,
// on the character just written, so that a backspace after it takes that character back.
void Write(Console& con, uint8_t byte);
void Write(Console& con, std::string_view bytes);
void WriteAt(Console& con, int column, int row, std::string_view bytes);

// --- Keyboard --------------------------------------------------------------------------------

// Keys the program types for the user, read before any key of the backend, as if typed just
// now (on the memory backend they take no virtual time). An end request still comes first.
void TypeAhead(Console& con, KeyCode key);

// The next key: a character code, or 0 and on the next call the extended key's second code.
// Blocks until a key comes (the memory backend moves its clock to the next scripted key's
// arrival when that is later than now). Draws the screen first on a terminal.
uint8_t ReadKey(Console& con);
// Reads the next key as ReadKey does and throws it away, both codes of an extended key, so
// that its second code is not taken later for a key of its own.
void SkipKey(Console& con);
// Whether a key is waiting (or the second code of an extended key); takes nothing and loses
// nothing. Draws the screen first on a terminal.
bool KeyPressed(Console& con);
// Throws away every key already waiting (an extended key's second code included), so that
// the next ReadKey waits for one pressed from now on; keys still to come stay. The endless Esc
// of a run-out script or of a request to end is not a waiting key and stays as it is.
void DiscardKeys(Console& con);
// Waits at most `max_ms` for a key without spinning; true when one is waiting. The memory
// backend moves its clock to the key's arrival, or by `max_ms` when none arrives in time.
bool WaitKey(Console& con, unsigned max_ms);
// Reads a line with echo at the cursor, ended by Enter (not part of the result, not echoed).
// Printable characters (32..255) are stored and echoed; Backspace takes back the last
// character typed (cursor left, blank, cursor left); other control keys and extended keys are
// ignored. On the memory backend the line also ends when the script has run out.
std::string ReadLine(Console& con);

// --- Clock, pauses, sound --------------------------------------------------------------------

// The local date and time; on the memory backend `start` plus the virtual milliseconds, in
// calendar arithmetic (days, months, leap years roll over).
DateTime Now(Console& con);
// Pauses 0..65535 ms. Really sleeps (or moves the virtual clock); a key does not cut it short.
void Delay(Console& con, unsigned ms);
void Randomize(Console& con);     // seeds the generator from the clock (virtual on memory)
int Random(Console& con, int n);  // 0..n-1, 0 when n <= 0; a linear congruential generator
// The bell (counted in `memory.bells`; a terminal beeps), then a pause of `ms`. The terminal
// bell has one pitch, so `hz` is not heard.
void Tone(Console& con, int hz, unsigned ms);

// --- Files and the printer -------------------------------------------------------------------

// The folder of the running program's executable (/proc/self/exe, links resolved), so that a
// program finds the files installed beside it wherever its prefix was moved; "" when it cannot
// be told.
std::string ProgramFolder();
// The first of `folders` ("" is the current folder) holding a file of one of `names`, in any
// letter case (files::ResolveFileName); "" when none does.
std::string FirstFolderHolding(const std::vector<std::string>& folders,
                               const std::vector<std::string_view>& names);
// Appends bytes to the printer LPT1, a file of that name in the current directory (in any letter
// case, through files::ResolveFileName), made when there is none. A character device of that
// name (a printer, /dev/null) is written too. False, with `error` naming the file and the
// reason ("LPT1: No space left on device", "LPT1: not a file"), when the bytes could not all be
// written: a folder, a FIFO or a socket of that name is refused, and nothing ever blocks (the
// open and the writes are non-blocking, so a device that is not ready fails at once).
bool PrinterWrite(std::string_view bytes, std::string* error);

// --- Reading the model (tests, listings) -----------------------------------------------------

std::string RowText(const Console& con, int row);  // the 80 bytes of a row
uint8_t CharAt(const Console& con, int column, int row);
uint8_t ColorAt(const Console& con, int column, int row);       // foreground
uint8_t BackgroundAt(const Console& con, int column, int row);  // background

}  // namespace console

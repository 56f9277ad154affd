// The terminal backend: shows the screen model through ncursesw and reads the keyboard raw.
//
// The model stays the truth; `shown` remembers what this backend last handed to curses so that
// each draw touches only the cells that changed (curses in turn sends only what differs on the
// terminal). Curses moves a row's cells sideways only when the row's right end stays put; the
// zoom moves its rows one column left under a fixed right end, so before each refresh this
// backend finds such rows itself, has the terminal delete (and insert) a character in them,
// and writes the few cells left over, keeping curses' picture of the terminal in step.
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "console/backend.h"
#include "console/charset.h"
#include "console/enlarge_request.h"
#include "console/keymap.h"
#include "console/terminal_backend.h"
#include "console/terminal_record.h"
#include "console/terminal_type.h"

namespace console {

namespace {

// The terminal is a resource of the process: atexit and the signal handlers find it here.
TerminalBackend* g_active = nullptr;
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_stop = 0;       // SIGTSTP came: suspend
volatile sig_atomic_t g_continued = 0;  // SIGCONT came: the screen is to be drawn again
constexpr int kEndSignals[4] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr int kStopSignals[2] = {SIGTSTP, SIGCONT};

// Only flags: the main flow restores, suspends and draws.
void OnEndSignal(int sig) {
  g_signal = sig;
}
void OnStopSignal(int sig) {
  if (sig == SIGTSTP) g_stop = 1;
  if (sig == SIGCONT) g_continued = 1;
}

// Asks that a signal's handler interrupt a wait (no SA_RESTART), so a wait for a key wakes up
// to see the flag.
void Catch(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(sig, &action, old);
}

void RestoreAtExit() {
  if (!g_active) return;
  endwin();
  RecordingStop(g_active->recording);
}

// Pair numbers: fg * 8 + bg, except that light grey on black, the PC's default, is pair 0 (the
// terminal's default pair) and black on black takes its number.
short PairNumber(int fg, int bg) {
  const int n = fg * 8 + bg;
  if (n == 7 * 8) return 0;
  if (n == 0) return 7 * 8;
  return static_cast<short>(n);
}

void InitColours(TerminalBackend& t) {
  if (!has_colors() || start_color() == ERR) return;
  t.sixteen = COLORS >= 16 && COLOR_PAIRS >= 16 * 8;
  if (!t.sixteen && COLOR_PAIRS < 8 * 8) return;
  t.colour = true;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  const int foregrounds = t.sixteen ? 16 : 8;
  for (int fg = 0; fg < foregrounds; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const short pair = PairNumber(fg, bg);
      if (pair == 0) continue;
      const short curses_fg = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(pair, curses_fg, kCursesColour[bg]);
    }
  }
}

void PutCell(const TerminalBackend& t, int row, int column, const Cell& cell) {
  if (t.utf8) {
    const cchar_t cc = WideCell(t, cell);
    mvadd_wch(row, column, &cc);
  } else {
    mvaddch(row, column, NarrowCell(t, cell));
  }
}

// Hands curses the cells of one row (0-based) that differ from what it was last given.
bool DrawRow(TerminalBackend& t, int row, const Cell* cells) {
  bool changed = false;
  for (int c = 0; c < kColumns; ++c) {
    if (t.shown_valid && SameCell(cells[c], t.shown[row][c])) continue;
    PutCell(t, row, c, cells[c]);
    t.shown[row][c] = cells[c];
    changed = true;
  }
  return changed;
}

// While the terminal is smaller than the screen: the fullest request for a larger one that
// fits.
void ShowEnlargeRequest(TerminalBackend& t) {
  if (t.request_lines == LINES && t.request_cols == COLS) return;
  t.request_lines = LINES;
  t.request_cols = COLS;
  t.shown_valid = false;
  erase();
  const std::vector<std::string> lines = EnlargeRequestLines(COLS, LINES);
  for (size_t i = 0; i < lines.size(); ++i) {
    mvaddnstr(static_cast<int>(i), 0, lines[i].c_str(), COLS);
  }
  refresh();
  RecordingPass(t.recording);
}

// SIGTERM, SIGHUP and SIGINT (Ctrl-C) ask the program to end its own way
// (con.end_requested); this long after the request a program still running is ended as by
// SIGQUIT.
constexpr uint64_t kEndRequestGraceMs = 5000;
uint64_t g_end_requested_at = 0;

bool AsksToEnd(int sig) {
  return sig == SIGTERM || sig == SIGHUP || sig == SIGINT;
}

// A signal that ends the process: restore the terminal, then end by the signal as intended.
// SIGTERM, SIGHUP and SIGINT first become an end request, so that the program flushes and
// closes its files on its way out.
void EndOnSignal(Console& con) {
  const int sig = g_signal;
  if (sig == 0) return;
  if (AsksToEnd(sig) && con.end_requested == 0) {
    con.end_requested = sig;  // g_signal stays: it ends a program that does not stop in time
    g_end_requested_at = MonotonicMs();
    return;
  }
  if (con.end_requested != 0 && MonotonicMs() - g_end_requested_at < kEndRequestGraceMs &&
      AsksToEnd(sig)) {
    return;
  }
  TerminalStop(con);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Sleeps; a signal that ends the program or suspends it cuts the sleep short. Returns the
// milliseconds not slept.
unsigned SleepMs(unsigned ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    if (g_signal || g_stop) {
      return static_cast<unsigned>(left.tv_sec * 1000 + left.tv_nsec / 1'000'000);
    }
  }
  return 0;
}

// Whether the terminal's input has gone for good: hung up, or at an end of file (readable
// with nothing to read). Asked after curses found nothing to read, so that a program whose
// terminal closed ends as on SIGHUP instead of reading nothing forever, even when its parent
// keeps the signal from it.
bool InputGone(int keys) {
  pollfd p{keys, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  int waiting = 0;
  return (p.revents & POLLIN) && ioctl(keys, FIONREAD, &waiting) == 0 && waiting == 0;
}

// The whole screen drawn again, as after the terminal was used by someone else.
void Redraw(Console& con) {
  TerminalBackend& t = *con.terminal;
  t.shown_valid = false;
  t.request_lines = t.request_cols = 0;
  erase();
  clearok(curscr, TRUE);
  TerminalDraw(con);
  refresh();
  RecordingPass(t.recording);
}

// Ctrl-Z or SIGTSTP: the terminal restored, the process stopped as the shell expects; once it
// is continued, the program's modes back and the whole screen drawn again. A program started
// with SIGTSTP ignored (by a shell without job control) is not stopped.
void Suspend(Console& con) {
  g_stop = 0;
  TerminalBackend& t = *con.terminal;
  if (!t.can_suspend) return;
  endwin();
  RecordingPass(t.recording);
  struct sigaction ours {};
  struct sigaction stop_by_default {};
  stop_by_default.sa_handler = SIG_DFL;
  sigemptyset(&stop_by_default.sa_mask);
  sigaction(SIGTSTP, &stop_by_default, &ours);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
  g_continued = 0;
  Redraw(con);
}

// Suspends on a SIGTSTP that came; draws again after a SIGCONT that came (the process was
// stopped by something else).
void StopOnSignal(Console& con) {
  if (g_stop) Suspend(con);
  if (g_continued) {
    g_continued = 0;
    Redraw(con);
  }
}

std::string SizeMessage(int columns, int rows) {
  return "The terminal must be at least " + std::to_string(kColumns) + " x " +
         std::to_string(kRows) + " characters (columns x rows); it is " + std::to_string(columns) +
         " x " + std::to_string(rows) + ".";
}

}  // namespace

void CellLook(const TerminalBackend& t, const Cell& cell, attr_t* attr, short* pair) {
  const int fg = cell.fg & 15, bg = cell.bg & 7;
  *attr = A_NORMAL;
  *pair = 0;
  if (t.colour) {
    *pair = PairNumber(t.sixteen ? fg : fg & 7, bg);
    if (!t.sixteen && fg >= 8) *attr |= A_BOLD;
  } else {
    if (fg >= 8) *attr |= A_BOLD;
    if (bg != 0) *attr |= A_REVERSE;
  }
}

cchar_t WideCell(const TerminalBackend& t, const Cell& cell) {
  attr_t attr;
  short pair;
  CellLook(t, cell, &attr, &pair);
  const wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attr, pair, nullptr);
  return cc;
}

chtype NarrowCell(const TerminalBackend& t, const Cell& cell) {
  attr_t attr;
  short pair;
  CellLook(t, cell, &attr, &pair);
  return static_cast<unsigned char>(Cp437ToAscii(cell.ch)) | attr | COLOR_PAIR(pair);
}

bool TerminalStart(Console& con, std::string* error, const TerminalOptions& options) {
  if (con.terminal) return true;
  auto fail = [&](const std::string& why) {
    if (options.record_fd >= 0) close(options.record_fd);
    if (error) *error = why;
    return false;
  };
  const int keys = options.keyboard_fd >= 0 ? options.keyboard_fd : STDIN_FILENO;
  if (!isatty(keys) || !isatty(STDOUT_FILENO)) {
    const char* input = options.keyboard_fd >= 0 ? "The keyboard" : "Standard input";
    return fail(!isatty(keys) && !isatty(STDOUT_FILENO)
                    ? std::string(input) +
                          " and standard output must be a terminal that can "
                          "move the cursor."
                : !isatty(keys)
                    ? std::string(input) + " must be a terminal that can move the cursor."
                    : "Standard output must be a terminal that can move the cursor.");
  }
  const char* term = std::getenv("TERM");
  if (!term || !*term) {
    return fail("TERM is not set: the terminal type is needed to move the cursor.");
  }
  if (const std::string missing = CursorAddressingMissing(term); !missing.empty()) {
    return fail(missing);
  }
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
      (ws.ws_col < kColumns || ws.ws_row < kRows)) {
    return fail(SizeMessage(ws.ws_col, ws.ws_row));
  }
  setlocale(LC_CTYPE, "");
  auto* t = new TerminalBackend;
  t->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (options.keyboard_fd >= 0) t->keyboard = fdopen(dup(options.keyboard_fd), "r");
  if (options.record_fd >= 0) {
    std::string why;
    if (!RecordingStart(t->recording, options.record_fd, &why)) {
      if (t->keyboard) std::fclose(t->keyboard);
      delete t;
      if (error) *error = why;
      return false;
    }
  }
  t->screen = newterm(nullptr, stdout, t->keyboard ? t->keyboard : stdin);
  if (!t->screen) {
    RecordingStop(t->recording);
    if (t->keyboard) std::fclose(t->keyboard);
    delete t;
    return fail(std::string("The terminal type '") + term + "' cannot be started.");
  }
  set_term(t->screen);
  if (LINES < kRows || COLS < kColumns) {
    const std::string why = SizeMessage(COLS, LINES);
    endwin();
    delscreen(t->screen);
    RecordingStop(t->recording);
    if (t->keyboard) std::fclose(t->keyboard);
    delete t;
    if (error) *error = why;
    return false;
  }
  raw();  // every control key, Ctrl-C, -S, -Z included, reaches the program
  noecho();
  nonl();  // Enter reads as 13
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(25);
  typeahead(-1);  // every refresh finishes, so what a draw sends ahead of curses follows one
  if (ColoursWanted(std::getenv("NO_COLOR"))) InitColours(*t);
  LoadDirectCapabilities(*t);
  curs_set(1);
  erase();

  g_signal = 0;
  g_stop = 0;
  g_continued = 0;
  for (int i = 0; i < 4; ++i) Catch(kEndSignals[i], OnEndSignal, &t->old_actions[i]);
  for (int i = 0; i < 2; ++i) Catch(kStopSignals[i], OnStopSignal, &t->old_stop_actions[i]);
  // Curses may have put its own handler in the place of SIG_DFL (and leaves an ignored signal
  // ignored): ignored, it stays so.
  t->can_suspend = t->old_stop_actions[0].sa_handler != SIG_IGN;
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(RestoreAtExit) == 0;
  g_active = t;

  con.terminal = t;
  con.kind = BackendKind::kTerminal;
  con.on_end = [&con](int code) {
    TerminalStop(con);
    std::exit(code);
  };
  TerminalDraw(con);
  return true;
}

void TerminalStop(Console& con) {
  TerminalBackend* t = con.terminal;
  if (!t) return;
  endwin();
  // A terminal without a screen of its own for full-screen programs (the Linux console, say)
  // would keep the last picture: it is cleared, as leaving the other screen does elsewhere.
  const char* leave_screen = tigetstr("rmcup");
  const char* clear = tigetstr("clear");
  if ((leave_screen == nullptr || leave_screen == reinterpret_cast<char*>(-1)) && clear &&
      clear != reinterpret_cast<char*>(-1)) {
    putp(clear);
    std::fflush(stdout);
  }
  delscreen(t->screen);
  RecordingStop(t->recording);
  if (t->keyboard) std::fclose(t->keyboard);
  for (int i = 0; i < 4; ++i) sigaction(kEndSignals[i], &t->old_actions[i], nullptr);
  for (int i = 0; i < 2; ++i) sigaction(kStopSignals[i], &t->old_stop_actions[i], nullptr);
  if (g_active == t) g_active = nullptr;
  delete t;
  con.terminal = nullptr;
  con.kind = BackendKind::kMemory;
  if (const int sig = con.end_requested) {  // the program ended as asked: end by the signal
    signal(sig, SIG_DFL);
    raise(sig);
  }
}

void TerminalDraw(Console& con) {
  TerminalBackend& t = *con.terminal;
  if (LINES < kRows || COLS < kColumns) {
    ShowEnlargeRequest(t);
    return;
  }
  if (t.request_lines != 0) {  // large enough again: repaint everything
    t.request_lines = t.request_cols = 0;
    t.shown_valid = false;
    erase();
    clearok(curscr, TRUE);
  }
  bool changed = DrawAheadOfCurses(t, con.screen);
  for (int r = 0; r < kRows; ++r) changed |= DrawRow(t, r, con.screen.cells[r]);
  t.shown_valid = true;
  const Screen& s = con.screen;
  if (changed || s.column != t.shown_column || s.row != t.shown_row) {
    move(s.row - 1, s.column - 1);
    t.shown_column = s.column;
    t.shown_row = s.row;
    refresh();
  }
  RecordingPass(t.recording);
}

bool TerminalKeyWaiting(Console& con, int max_ms) {
  EndOnSignal(con);
  if (con.end_requested) return true;
  StopOnSignal(con);
  TerminalBackend& t = *con.terminal;
  TerminalDraw(con);
  if (!t.typed.empty()) return true;
  const uint64_t deadline = max_ms < 0 ? 0 : MonotonicMs() + static_cast<uint64_t>(max_ms);
  constexpr int kSignalCheckMs = 1000;  // a blocked wait still looks at the signal flag
  while (true) {
    int wait = kSignalCheckMs;
    if (max_ms >= 0) {
      const uint64_t now = MonotonicMs();
      wait = now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, wait));
    }
    // Inside an escape sequence its rest comes soon or not at all; even a poll waits that long.
    const int pending = PendingWaitMs(t.decoder);
    if (pending >= 0) wait = pending;
    timeout(wait);
    wint_t ch = 0;
    const int got = get_wch(&ch);
    if (got == ERR && InputGone(t.keyboard ? fileno(t.keyboard) : STDIN_FILENO)) {
      g_signal = SIGHUP;
    }
    EndOnSignal(con);
    if (con.end_requested) return true;  // Esc is waiting, for as long as the program asks
    StopOnSignal(con);
    if (got == KEY_CODE_YES && ch == KEY_RESIZE) {
      TerminalDraw(con);
    } else if (got != ERR || pending >= 0) {
      const CursesInput input{got == KEY_CODE_YES, static_cast<uint32_t>(ch)};
      const DecodedInput decoded = DecodeInput(t.decoder, got == ERR ? nullptr : &input);
      if (decoded.end_request) {  // Ctrl-C: as SIGINT
        g_signal = SIGINT;
        EndOnSignal(con);
        return true;
      }
      if (decoded.suspend) Suspend(con);
      for (int i = 0; i < decoded.count; ++i) t.typed.push_back(decoded.keys[i]);
      if (!t.typed.empty()) return true;
    }
    if (max_ms >= 0 && got == ERR && PendingWaitMs(t.decoder) < 0 && MonotonicMs() >= deadline) {
      return false;
    }
  }
}

KeyCode TerminalTakeKey(Console& con) {
  TerminalBackend& t = *con.terminal;
  const KeyCode key = t.typed.front();
  t.typed.pop_front();
  return key;
}

void TerminalSleep(Console& con, unsigned ms) {
  EndOnSignal(con);
  StopOnSignal(con);
  TerminalDraw(con);
  while ((ms = SleepMs(ms)) > 0 && !g_signal) StopOnSignal(con);
  EndOnSignal(con);
  StopOnSignal(con);
}

void TerminalBeep(Console& con) {
  beep();
  RecordingPass(con.terminal->recording);
}

}  // namespace console

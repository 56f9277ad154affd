// The keyboard, the clock, pauses, sound and the end of the program, for both backends.
#include "console/console.h"

#include <time.h>

#include <algorithm>

#include "console/backend.h"

namespace console {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // falls at the very end. 2000-03-01 gives era 5 and day 0 within it, so 5 * 146097 - 719468 =
  // 11017.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down and keep yoe
  // within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days counted so far, so that dividing by 365 lands on the right year even
  // on the last day of a leap year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months run from March = 0 here; 10 and 11 are January and February, which is why the year goes
  // up by one for them below.
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

DateTime AddMilliseconds(const DateTime& start, uint64_t ms) {
  constexpr int64_t kMsPerDay = 24LL * 60 * 60 * 1000;
  const int64_t start_ms =
      ((start.hour * 60LL + start.minute) * 60 + start.second) * 1000 + start.hundredths * 10LL;
  // Whole days carry into the date and the rest becomes the time: 23:59:59.50 plus 600 ms is
  // 86400100 ms, so one day on at 00:00:00.10.
  const int64_t total = start_ms + static_cast<int64_t>(ms);
  const int64_t days = DaysFromCivil(start.year, start.month, start.day) + total / kMsPerDay;
  int64_t in_day = total % kMsPerDay;
  DateTime t;
  CivilFromDays(days, &t.year, &t.month, &t.day);
  t.hundredths = static_cast<int>(in_day % 1000 / 10);
  in_day /= 1000;
  t.second = static_cast<int>(in_day % 60);
  t.minute = static_cast<int>(in_day / 60 % 60);
  t.hour = static_cast<int>(in_day / 3600);
  return t;
}

DateTime LocalNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  DateTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = std::min(local.tm_sec, 59);  // a leap second shows as :59
  t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
  return t;
}

bool IsTerminal(const Console& con) {
  return con.kind == BackendKind::kTerminal && con.terminal;
}

// The memory backend's next key, or the endless Esc once the script has run out.
KeyCode MemoryTakeKey(MemoryBackend& m) {
  if (m.keys.empty()) {
    m.exhausted = true;
    return kEsc;
  }
  const MemoryBackend::ScriptedKey next = m.keys.front();
  m.keys.pop_front();
  // The script's clock jumps forward to the key's arrival, as if the program had waited for it,
  // and never runs back.
  m.now_ms = std::max(m.now_ms, next.at_ms);
  return next.key;
}

// An exhausted script counts as a waiting key, so a program polling for input gets the endless Esc
// instead of looping forever. WaitKey relies on this before it looks at the front key.
bool MemoryKeyWaiting(MemoryBackend& m) {
  if (m.keys.empty()) {
    m.exhausted = true;
    return true;
  }
  return m.keys.front().at_ms <= m.now_ms;
}

// While the program is asked to end, a key (Esc) is always waiting. A terminal still looks at
// the clock then, to end a program that does not stop.
bool EndRequested(Console& con) {
  if (!con.end_requested) return false;
  if (IsTerminal(con)) TerminalKeyWaiting(con, 0);
  return true;
}

}  // namespace

// --- Set-up ----------------------------------------------------------------------------------

void MemoryStart(Console& con, const DateTime& start) {
  // Comes before the kind changes, while the console still describes the backend being stopped.
  TerminalStop(con);
  con.kind = BackendKind::kMemory;
  con.memory = MemoryBackend{};
  con.memory.start = start;
  con.pending_second_code = -1;
  con.typed_ahead.clear();
}

void AddKey(Console& con, KeyCode key, uint64_t after_ms) {
  MemoryBackend& m = con.memory;
  // Delays chain from the last scripted key: with the clock at 100 and the last key at 250, a
  // delay of 50 arrives at 300. The queue thus stays in time order, which AddKeyAt's search needs.
  const uint64_t base = m.keys.empty() ? m.now_ms : std::max(m.now_ms, m.keys.back().at_ms);
  m.keys.push_back({base + after_ms, key});
}

void AddKeys(Console& con, std::string_view text, uint64_t after_ms) {
  for (char c : text) AddKey(con, static_cast<uint8_t>(c), after_ms);
}

void AddKeyAt(Console& con, uint64_t at_ms, KeyCode key) {
  auto& keys = con.memory.keys;
  // Among keys of the same time the new one goes last.
  auto later =
      std::upper_bound(keys.begin(), keys.end(), at_ms,
                       [](uint64_t t, const MemoryBackend::ScriptedKey& k) { return t < k.at_ms; });
  keys.insert(later, {at_ms, key});
}

void EndProgram(Console& con, int exit_code) {
  // Both fields are set before the callback, which can therefore read them.
  con.ended = true;
  con.exit_code = exit_code;
  if (con.on_end) con.on_end(exit_code);
}

// --- Keyboard --------------------------------------------------------------------------------

void TypeAhead(Console& con, KeyCode key) {
  con.typed_ahead.push_back(key);
}

uint8_t ReadKey(Console& con) {
  // The second half of an extended key goes ahead of everything, even a request to end, so the
  // pair is never split.
  if (con.pending_second_code >= 0) {
    const auto second = static_cast<uint8_t>(con.pending_second_code);
    con.pending_second_code = -1;
    return second;
  }
  KeyCode key;
  if (EndRequested(con)) return kEsc;
  if (!con.typed_ahead.empty()) {
    key = con.typed_ahead.front();
    con.typed_ahead.pop_front();
  } else if (IsTerminal(con)) {
    while (!TerminalKeyWaiting(con, -1)) {
    }
    // The wait may have ended because of the request, with no key queued to take.
    if (con.end_requested) return kEsc;
    key = TerminalTakeKey(con);
  } else {
    key = MemoryTakeKey(con.memory);
  }
  // An extended key takes two calls: 0 first, then its low byte. A caller that gets 0 must read
  // again.
  if (key & kExtended) {
    con.pending_second_code = key & 0xFF;
    return 0;
  }
  return static_cast<uint8_t>(key);
}

void SkipKey(Console& con) {
  if (ReadKey(con) == 0) ReadKey(con);
}

bool KeyPressed(Console& con) {
  if (con.pending_second_code >= 0 || !con.typed_ahead.empty() || EndRequested(con)) return true;
  if (IsTerminal(con)) return TerminalKeyWaiting(con, 0);
  return MemoryKeyWaiting(con.memory);
}

void DiscardKeys(Console& con) {
  con.pending_second_code = -1;
  if (IsTerminal(con)) {
    while (TerminalKeyWaiting(con, 0) && !con.end_requested) TerminalTakeKey(con);
    return;
  }
  // Only keys already due are dropped; those scripted for later stay.
  auto& keys = con.memory.keys;
  while (!keys.empty() && keys.front().at_ms <= con.memory.now_ms) keys.pop_front();
}

bool WaitKey(Console& con, unsigned max_ms) {
  if (con.pending_second_code >= 0 || !con.typed_ahead.empty() || EndRequested(con)) return true;
  // Capped because a larger value could turn negative as an int, which means waiting forever.
  if (IsTerminal(con)) return TerminalKeyWaiting(con, static_cast<int>(std::min(max_ms, 1u << 30)));
  MemoryBackend& m = con.memory;
  if (MemoryKeyWaiting(m)) return true;
  const uint64_t arrival = m.keys.front().at_ms;
  // The key is still ahead of the clock here, so the subtraction cannot wrap. At 100 with a key at
  // 130, a limit of 50 moves the clock to 130 and returns true; a limit of 20 moves it to 120 and
  // returns false.
  if (arrival - m.now_ms <= max_ms) {
    m.now_ms = arrival;
    return true;
  }
  m.now_ms += max_ms;
  return false;
}

std::string ReadLine(Console& con) {
  std::string line;
  while (true) {
    // Without this check the loop would not finish, since ReadKey then keeps returning Esc, which
    // is skipped below as a control code.
    if (EndRequested(con)) break;  // the program is to end: the line is done
    // A script that has run out ends the line, as if the user had pressed Enter.
    if (!IsTerminal(con) && con.pending_second_code < 0 && con.typed_ahead.empty() &&
        con.memory.keys.empty()) {
      con.memory.exhausted = true;
      break;
    }
    const uint8_t key = ReadKey(con);
    if (key == 0) {
      ReadKey(con);  // the second code of an extended key
      continue;
    }
    if (key == kEnter) break;
    if (key == kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        // Steps back, blanks the character and steps back again.
        Write(con, "\b \b");
      }
      continue;
    }
    if (key < 32) continue;
    line.push_back(static_cast<char>(key));
    Write(con, key);
  }
  return line;
}

// --- Clock, pauses, sound --------------------------------------------------------------------

DateTime Now(Console& con) {
  if (IsTerminal(con)) return LocalNow();
  return AddMilliseconds(con.memory.start, con.memory.now_ms);
}

void Delay(Console& con, unsigned ms) {
  ms = std::min(ms, 65535u);
  if (IsTerminal(con)) {
    TerminalSleep(con, ms);
    return;
  }
  // No real time passes; later scripted keys simply become due.
  con.memory.now_ms += ms;
  con.memory.delayed_ms += ms;
}

void Randomize(Console& con) {
  const DateTime t = Now(con);
  // The seed is the hundredths of a second since 1970, cut to 32 bits, so a memory console with
  // the same start and clock repeats its random numbers.
  const uint64_t day = DaysFromCivil(t.year, t.month, t.day);
  const uint64_t hundredths = ((t.hour * 60ULL + t.minute) * 60 + t.second) * 100 + t.hundredths;
  con.random_state = (day * 8640000ULL + hundredths) & 0xFFFFFFFFu;
}

int Random(Console& con, int n) {
  // The PC run time's generator: x' = 134775813 x + 1 mod 2^32, scaled to 0..n-1 by the high
  // bits, which are the well-mixed ones.
  const uint32_t x = static_cast<uint32_t>(con.random_state) * 134775813u + 1u;
  // Stored before n is checked, so a call with n <= 0 still advances the sequence.
  con.random_state = x;
  if (n <= 0) return 0;
  // Scales x as a fraction of 2^32: with n = 6, x = 2^31 gives 3, and the largest x gives 5.
  return static_cast<int>((static_cast<uint64_t>(x) * static_cast<uint64_t>(n)) >> 32);
}

void Bell(Console& con) {
  ++con.memory.bells;
  if (IsTerminal(con)) TerminalBeep(con);
}

// The pitch is ignored; the bell stands for the tone and the pause keeps its length.
void Tone(Console& con, int /*hz*/, unsigned ms) {
  Bell(con);
  Delay(con, ms);
}

}  // namespace console

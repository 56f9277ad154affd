// A tiny program on the terminal console for the end-to-end tests: a double-line box in
// colour, the printable keys typed so far, the code of the last key ("Key 3: 0+59." for
// the third key, F1), Esc to end.
#include <cstdio>
#include <string>

#include "console/console.h"

namespace {

void PaintBox(console::Console& con) {
  console::TextBackground(con, 1);
  console::TextColor(con, 14);
  const std::string horizontal(30, static_cast<char>(205));
  console::WriteAt(con, 5, 2, "\xC9" + horizontal + "\xBB");
  for (int row = 3; row <= 5; ++row) {
    console::WriteAt(con, 5, row, "\xBA" + std::string(30, ' ') + "\xBA");
  }
  console::WriteAt(con, 10, 4, "CONSOLE DEMO");
  console::WriteAt(con, 5, 6, "\xC8" + horizontal + "\xBC");
  console::TextBackground(con, 0);
  console::TextColor(con, 7);
  console::WriteAt(con, 1, 8, "Typed:");
  console::WriteAt(con, 1, 25, "Esc ends");
}

}  // namespace

int main() {
  console::Console con;
  std::string error;
  if (!console::TerminalStart(con, &error)) {
    std::fprintf(stderr, "console_demo: %s\n", error.c_str());
    return 1;
  }
  console::ClrScr(con);
  PaintBox(con);
  std::string typed;
  int count = 0;
  while (!con.ended) {
    const uint8_t key = console::ReadKey(con);
    if (key == console::kEsc) {
      console::EndProgram(con, 0);
      break;
    }
    std::string code = std::to_string(key);
    if (key == 0) {
      code += "+" + std::to_string(console::ReadKey(con));
    } else if (key >= 32) {
      typed += static_cast<char>(key);
    }
    console::WriteAt(con, 8, 8, typed);
    console::ClrEol(con);
    console::WriteAt(con, 1, 10, "Key " + std::to_string(++count) + ": " + code + ".");
    console::ClrEol(con);
  }
  return con.exit_code;
}

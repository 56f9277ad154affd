// telvarin: the phrase form on the terminal.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "forms/field_input.h"
#include "forms/form.h"
#include "phrase/phrase_form.h"

int main() {
  static console::Console con;
  std::string error;
  if (!console::TerminalStart(con, &error)) {
    std::fprintf(stderr, "telvarin: %s\n", error.c_str());
    return 2;
  }
  static forms::FormState form;
  forms::FormInit(form, phrase::kPhraseForm, con);
  forms::PaintForm(form);
  while (!con.ended && forms::FieldInput(form) != console::kEsc) {
  }
  console::TextColor(con, 15);
  console::ClrScr(con);
  console::TerminalStop(con);
  return 0;
}

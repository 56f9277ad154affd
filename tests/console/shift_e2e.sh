#!/usr/bin/env bash
# The terminal's drawing end to end: shift_demo scrolls rows as the zoom does (the terminal
# backend then shifts them with delete and insert character and writes a few cells itself)
# and the pane tmux shows afterwards must equal the program's screen model, characters and
# colours, on several terminal types and with and without UTF-8.
# Usage: shift_e2e.sh /path/to/shift_demo
set -uo pipefail
source "${BASH_SOURCE[0]%/*}/../e2e/tmux_lib.sh" || exit 1
tmux_require
demo=$(realpath "$1")

# check_case TERM LOCALE CHARACTERS [COLUMNS ROWS]
check_case() {
  E2E_TERM=$1 E2E_LANG=$2 tmux_start "${4:-80}" "${5:-25}" "$demo" run 90 model.txt
  tmux_wait_for "DONE" 10 || fail "$1 $2: the demo did not finish"
  model_written() { [[ -s $E2E_DIR/model.txt ]]; }
  tmux_wait_until 5 model_written || fail "$1 $2: the demo wrote no model"
  # The last draw may reach tmux after DONE showed: poll until the pane equals the model.
  pane_is_model() {
    _e2e_tmux capture-pane -e -p -N -t "$E2E_SESSION" >"$E2E_ROOT/pane.txt" &&
      "$demo" check "$E2E_DIR/model.txt" "$CASE_CHARACTERS" <"$E2E_ROOT/pane.txt" >/dev/null
  }
  CASE_CHARACTERS=$3
  if ! tmux_wait_until 5 pane_is_model 2>/dev/null; then
    "$demo" check "$E2E_DIR/model.txt" "$3" <"$E2E_ROOT/pane.txt"
    fail "$1 $2: the pane differs from the screen model"
  fi
  tmux_keys Escape
  [[ $(tmux_wait_exit 10) == 0 ]] || fail "$1 $2: exit status"
}

check_case xterm-256color C.UTF-8 utf8
check_case tmux-256color C.UTF-8 utf8
check_case screen C.UTF-8 utf8  # eight colours: the bright ones are bold
check_case tmux-256color C ascii
check_case xterm-256color C.UTF-8 utf8 100 30  # the screen at the top left of a larger one
echo "shift e2e: ok"

#!/usr/bin/env bash
# The terminal console end to end: the demo program in tmux shows its box in code page 437
# glyphs, reports keys as PC codes, restores the terminal on Esc, refuses a small terminal
# and asks for a larger one when shrunk.
# Usage: console_e2e.sh /path/to/console_demo
set -uo pipefail
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
demo=$(realpath "$1")

# Sends a key (tmux_type or tmux_keys ...) and waits for the demo to show its code.
keys_sent=0
key_gives() {
  local code=$1
  shift
  "$@"
  keys_sent=$((keys_sent + 1))
  tmux_wait_for "Key $keys_sent: $code." 5 || fail "key $* should give $code"
}

# The shell shows the terminal modes left behind by the last command: all of them on.
expect_modes_restored() {
  tmux_shell_run "stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(icanon|echo|isig|ixon)' | sort | tr '\\n' ' ' | sed 's/^/modes: /'; echo"
  tmux_shell_status >/dev/null || fail "stty did not run"
  local state
  state=$(tmux_capture | grep '^modes: ' | tail -1)
  [[ $state == "modes: echo icanon isig ixon" ]] || fail "terminal modes not restored: '$state'"
}

# --- Box, keys, and the terminal restored on Esc ------------------------------------------
tmux_start_shell 80 25
tmux_shell_run "$demo"
tmux_wait_for "CONSOLE DEMO" || fail "the demo did not start"
# The first screen may reach tmux in more than one piece: wait for all of it.
box_drawn() {
  local screen glyph
  screen=$(tmux_capture)
  for glyph in "╔══════" "═╗" "║" "╚═══" "═╝"; do
    grep -qF -- "$glyph" <<<"$screen" || return 1
  done
}
tmux_wait_until 5 box_drawn || fail "box glyphs missing"
# Yellow (14) on blue (1): the terminal's bright yellow 93 on blue 44.
box_yellow_on_blue() { tmux_capture_styled | grep -qF $'\e[93m\e[44m╔'; }
tmux_wait_until 5 box_yellow_on_blue || fail "the box is not yellow on blue"

key_gives 104 tmux_type h
key_gives 105 tmux_type i
key_gives 130 tmux_type é
tmux_wait_for "Typed: hié" || fail "typed text not echoed"
key_gives 9 tmux_keys Tab
key_gives 13 tmux_keys Enter
key_gives 8 tmux_keys BSpace
key_gives 3 tmux_keys C-c
key_gives 26 tmux_keys C-z
key_gives 19 tmux_keys C-s
key_gives 0+59 tmux_keys F1
key_gives 0+68 tmux_keys F10
key_gives 0+134 tmux_keys F12
key_gives 0+72 tmux_keys Up
key_gives 0+80 tmux_keys Down
key_gives 0+71 tmux_keys Home
key_gives 0+79 tmux_keys End
key_gives 0+73 tmux_keys PPage
key_gives 0+83 tmux_keys DC
key_gives 0+15 tmux_keys BTab

tmux_keys Escape
[[ $(tmux_shell_status) == 0 ]] || fail "Esc did not end the demo with exit code 0"
tmux_wait_gone "CONSOLE DEMO" || fail "the demo's screen is still shown after it ended"
expect_modes_restored

# --- A terminal of 8 colours without UTF-8: bold for bright, ASCII stand-ins ----------------
E2E_TERM=screen E2E_LANG=C tmux_start 80 25 "$demo"
tmux_wait_for "CONSOLE DEMO" || fail "the demo did not start on an 8-colour terminal"
ascii_box() { tmux_capture | grep -qxF "    +------------------------------+"; }
ascii_sides() { tmux_capture | grep -qxF "    |    CONSOLE DEMO              |"; }
bold_brown() { tmux_capture_styled | grep -qF $'\e[1m\e[33m\e[44m+'; }
tmux_wait_until 5 ascii_box || fail "no ASCII box"
tmux_wait_until 5 ascii_sides || fail "no ASCII box sides"
tmux_wait_until 5 bold_brown || fail "yellow is not bold brown"
tmux_keys Escape
[[ $(tmux_wait_exit) == 0 ]] || fail "Esc did not end the demo on an 8-colour terminal"

# --- Ended by a signal while it waits for a key: the terminal is restored -----------------
tmux_start 80 25 "$demo"
tmux_wait_for "CONSOLE DEMO" || fail "the demo did not start"
kill -TERM "$(tmux_pid)"
[[ $(tmux_wait_exit) == 143 ]] || fail "SIGTERM should end the demo by that signal"
tmux_tty_sane || fail "terminal modes not restored after SIGTERM"
tmux_wait_gone "CONSOLE DEMO" || fail "the demo's screen is still shown after SIGTERM"

# --- A terminal that is too small -----------------------------------------------------------
tmux_start_shell 70 20
tmux_shell_run "$demo 2>err.txt"
[[ $(tmux_shell_status) == 1 ]] || fail "a small terminal should give exit code 1"
error=$(cat "$E2E_DIR/err.txt")
grep -qF "at least 80 x 25" <<<"$error" || fail "the message does not name the size needed: $error"
grep -qF "it is 70 x 20" <<<"$error" || fail "the message does not name the size found: $error"

# --- Shrunk while running, then enlarged --------------------------------------------------
tmux_start 100 30 "$demo"
tmux_wait_for "CONSOLE DEMO" || fail "the demo did not start on a large terminal"
model_top_left() { tmux_row 2 | grep -qE '^    ╔'; }
tmux_wait_until 5 model_top_left || fail "the model is not at the top-left"
# The request is the fullest text that fits the width, never cut.
tmux_resize 79 24
tmux_wait_for "Please enlarge the terminal to at least 80 x 25 (it is 79 x 24)" ||
  fail "no request to enlarge at 79 x 24"
tmux_resize 60 20
tmux_wait_for "Enlarge to 80x25 (now 60x20)" || fail "no short request to enlarge at 60 x 20"
tmux_capture | grep -qF "Please enlarge" && fail "the long request is still shown at 60 x 20"
tmux_resize 12 4
tmux_wait_for "80x25 please" || fail "no request to enlarge on a tiny terminal"
tmux_resize 80 25
tmux_wait_for "CONSOLE DEMO" || fail "not redrawn after the terminal grew again"
tmux_wait_for "Esc ends" || fail "row 25 not redrawn"
tmux_keys Escape
status=$(tmux_wait_exit) || fail "the demo did not end on Esc"
[[ $status == 0 ]] || fail "exit status $status after Esc"
tmux_tty_sane || fail "terminal modes not restored after Esc"
echo "PASS"

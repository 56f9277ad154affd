#!/usr/bin/env bash
# TELVARIN's form end to end: in tmux at 80 x 25 it shows the framed form with its labels,
# the date and the time; typed text, Tab, Shift-Tab and function keys reach the fields and the
# commands; Esc ends it with exit code 0, the screen cleared and the terminal restored. A
# terminal smaller than 80 x 25 is refused with the size needed and the size found, before
# any file is made.
# Usage: telvarin_form_e2e.sh /path/to/telvarin
set -uo pipefail
export LC_ALL=C.UTF-8 # the pane's rows are UTF-8: count them in characters
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
telvarin=$(realpath "$1")

# --- The form ------------------------------------------------------------------------------
tmux_start 80 25 "$telvarin"
tmux_wait_for "PHRASE NUMBER:" || fail "telvarin did not start"
tmux_wait_for "╝" || fail "the form's bottom edge was not drawn"
tmux_wait_cursor 17 2 || fail "the cursor does not start in the phrase number field"
screen=$(tmux_capture)
row() { sed -n "${1}p" <<<"$screen"; }
# Row 1: the top edge with the date at its left, the title in columns 32 to 39 and the time
# over the right corner.
[[ $(row 1) =~ ^╔[0-9]{4}/[\ 1][0-9]/[0-9][0-9\ ]═+TELVARIN═+[\ 0-9][0-9](:[\ 0-9][0-9]){3}$ ]] ||
  fail "row 1 is not the top edge with date, title and time: '$(row 1)'"
line=$(row 1)
[[ ${line:31:8} == TELVARIN ]] || fail "the title is not in columns 32 to 39"
[[ $(row 2) == "║PHRASE NUMBER:                 SPEED:         Thru:           Next:          ║" ]] ||
  fail "row 2 labels: '$(row 2)'"
[[ $(row 3) == "║PHRASE:                                               CHARACTER SET:         ║" ]] ||
  fail "row 3 labels: '$(row 3)'"
[[ $(row 23) == "║Depress F1 To Enable ZOOM  - ESC to Exit                                     ║" ]] ||
  fail "the prompt line: '$(row 23)'"
[[ $(row 24) == "║Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util║" ]] ||
  fail "the key line: '$(row 24)'"
[[ $(row 25) =~ ^╚═{77}╝$ ]] || fail "the bottom edge: '$(row 25)'"
# The nine display lines reach column 79 and so cover the right edge there.
for r in 4 5 6 16 22; do
  [[ $(row "$r") =~ ^║\ {77}║$ ]] || fail "row $r is not an empty framed row: '$(row "$r")'"
done
for r in 7 11 15; do
  [[ $(row "$r") == "║" ]] || fail "display line on row $r should end the frame at column 1"
done
# The frame red, the date yellow, the labels and the key line blue (terminal colours 31, 93,
# 34). Only seen characters count: a blank's colour is not seen.
line=$(row 1)
[[ $(tmux_fg_at 1 "╔") == 31 && $(tmux_fg_at 1 "${line:1:5}") == 93 &&
  $(tmux_fg_at 1 TELVARIN) == 31 ]] || fail "the top edge is not red with a yellow date"
[[ $(tmux_fg_at 2 NUMBER:) == 34 && $(tmux_fg_at 3 CHARACTER) == 34 && $(tmux_fg_at 24 Ent-Get) == 34 ]] ||
  fail "the labels are not blue"
[[ $(tmux_fg_at 2 "║") == 31 && $(tmux_fg_at 25 "╚") == 31 ]] || fail "the frame is not red"

# --- Typing, Tab, Shift-Tab and keys that end the input ------------------------------------
tmux_type "42"
typed_green() { [[ $(tmux_fg_at 2 42) == 32 ]]; }
tmux_wait_until 5 typed_green || fail "the typed phrase number is not green"
tmux_keys Tab
tmux_wait_cursor 40 2 || fail "Tab did not move to the speed field"
tmux_type "7"
tmux_keys Tab Tab
tmux_wait_cursor 70 2 || fail "two Tabs did not move to the Next field"
tmux_keys BTab
tmux_wait_cursor 54 2 || fail "Shift-Tab did not move back to the Thru field"
tmux_type "99"
tmux_keys Tab
tmux_type "5"
tmux_keys Tab
tmux_type "HELLO"
# F9 ends the input and runs no command: the typed text stays and no message shows.
tmux_keys F9
tmux_wait_for "PHRASE NUMBER: 42              SPEED: 7       Thru: 99        Next: 5" ||
  fail "the typed text is not in the fields"
tmux_wait_for "PHRASE: HELLO " || fail "the phrase typed is not shown"
tmux_wait_cursor 10 3 || fail "after F9 the input does not start again at the start of the phrase field"
# F2 on an empty file reports the end of the database on row 25 from column 2, in red.
tmux_keys F2
tmux_wait_for "The End of the Database Has Been Reached" || fail "F2 ran no command"
[[ $(tmux_row 25) == " The End of the Database Has Been Reached" ]] ||
  fail "the message is not on row 25 from column 2: '$(tmux_row 25)'"
[[ $(tmux_fg_at 25 The) == 31 ]] || fail "the message is not red"
# Esc from there ends the program.
tmux_keys Escape
status=$(tmux_wait_exit) || fail "telvarin did not end on Esc"
[[ $status == 0 ]] || fail "exit status $status after Esc"
tmux_tty_sane || fail "the terminal modes were not restored"
tmux_wait_gone "PHRASE NUMBER:" || fail "the form is still on the screen after the end"

# --- Terminals that are too small ----------------------------------------------------------
for size in "70 20" "80 24" "79 25" "40 40"; do
  read -r cols rows <<<"$size"
  tmux_start "$cols" "$rows" bash -c '"$0" 2>err.txt' "$telvarin"
  status=$(tmux_wait_exit) || fail "telvarin at $cols x $rows did not end"
  [[ $status != 0 ]] || fail "telvarin at $cols x $rows ended with exit code 0"
  error=$(cat "$E2E_DIR/err.txt")
  grep -qF "at least 80 x 25" <<<"$error" || fail "no size needed at $cols x $rows: '$error'"
  grep -qF "it is $cols x $rows" <<<"$error" || fail "no size found at $cols x $rows: '$error'"
  files=$(ls -A "$E2E_DIR")
  [[ $files == err.txt ]] || fail "files were made at $cols x $rows: $files"
  tmux_tty_sane || fail "the terminal modes were changed at $cols x $rows"
done
echo "telvarin form e2e: ok"

#!/usr/bin/env bash
# KESTOVA end to end: in tmux two glyphs are typed on its form and added; the preview (F1, a
# speed, Enter) shows the stored glyphs in index order and is stopped by a key that runs
# nothing: Esc does not end the program, F5 lists nothing; Esc then ends it with the terminal
# restored and glyph files that keycheck finds sound. A terminal smaller than 80 x 25 is
# refused before any file is made.
# Usage: kestova_e2e.sh /path/to/kestova /path/to/keycheck
set -uo pipefail
export LC_ALL=C.UTF-8
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
kestova=$(realpath "$1")
keycheck=$(realpath "$2")

# Row r of the picture of glyph $1: the letter, the row number, the letter again, so every
# glyph and every row differ.
picture_row() { pad "  $1$1$1$2  $1$1$1" 15; }
# Types the character set, the character and its nine picture rows (fields 3 to 13).
type_glyph() {
  local rows="" r
  for r in 1 2 3 4 5 6 7 8 9; do rows+=$(picture_row "$2" "$r"); done
  tmux_type "$(pad "$1" 9)$2$rows"
}
# Waits until the form shows glyph $1 of the set STD with its whole picture.
wait_glyph_shown() {
  tmux_wait_for "CHARACTER SET: STD " 5 && tmux_wait_for "CHARACTER: $1 " 5 || return 1
  local r
  for r in 1 2 3 4 5 6 7 8 9; do
    tmux_wait_for "$(picture_row "$1" "$r")" 5 || return 1
  done
}
# The form stands still: cell 1 of picture row r is at column 27 of screen row 5 + r.
expect_picture_placed() {
  local r line
  for r in 1 2 3 4 5 6 7 8 9; do
    line=$(tmux_row $((5 + r)))
    [[ ${line:26:15} == "$(picture_row "$1" "$r")" ]] || fail "row $r of $1 misplaced: '$line'"
  done
}
form_intact() {
  [[ $(tmux_row 23) == "║Depress  F1 to Scroll - ESC to Exit"* &&
    $(tmux_row 24) == "║Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util║" &&
    $(tmux_row 2) == "║CHARACTER SET: "* && $(tmux_row 4) == "║CHARACTER: "* ]]
}
# F1, the speed typed and Enter: the prompt on row 2 from column 30, the speed written over
# what was typed, and the stop hint on row 25.
start_preview() {
  tmux_keys F1
  tmux_wait_for "SPEED (1-10): " 5 || fail "F1 asks for no speed"
  tmux_type "$1"
  tmux_keys Enter
  tmux_wait_for "Depress Any Key To Stop" 5 || fail "the preview did not start"
  tmux_wait_until 5 speed_prompt_shows "$2" ||
    fail "the speed prompt is not at column 30 of row 2 with speed $2: '$(tmux_row 2)'"
}
speed_prompt_shows() {
  local line
  line=$(tmux_row 2)
  [[ ${line:29:14} == "SPEED (1-10): " && ${line:43:${#1}} == "$1" ]]
}

tmux_start 80 25 "$kestova"
tmux_wait_for "Depress  F1 to Scroll - ESC to Exit" || fail "kestova did not start"
tmux_wait_for "╝" || fail "the form's bottom edge was not drawn"
tmux_wait_cursor 17 2 || fail "the cursor does not start in the character set field"
line=$(tmux_row 1)
[[ $line =~ ^╔[0-9]{4}/.*═KESTOVA═ && ${line:26:7} == KESTOVA ]] || fail "row 1: '$line'"

# --- Two glyphs added ------------------------------------------------------------------------
type_glyph STD A
tmux_keys F6
tmux_wait_for "Record Has Been Added" 5 || fail "glyph A was not added"
[[ $(tmux_row 25) == "Record Has Been Added" ]] || fail "the message is not from column 1 of row 25"
wait_glyph_shown A || fail "glyph A is not shown as typed"
expect_picture_placed A
tmux_keys Home
tmux_wait_cursor 17 2 || fail "Home did not go back to the character set"
type_glyph STD B
tmux_keys F9
tmux_wait_gone "Record Has Been Added" 5 || fail "F9 did not blank the message"
tmux_keys F6
tmux_wait_for "Record Has Been Added" 5 || fail "glyph B was not added"
wait_glyph_shown B || fail "glyph B is not shown as typed"
expect_picture_placed B

# --- The preview, stopped by Esc -------------------------------------------------------------
# After an Add it starts at the first glyph of the index, A, then shows B.
start_preview 1 1
wait_glyph_shown A || fail "the preview does not show glyph A"
wait_glyph_shown B || fail "the preview does not go on to glyph B"
tmux_keys Escape
tmux_wait_gone "Depress Any Key To Stop" 5 || fail "Esc did not stop the preview"
tmux_wait_gone "SPEED (1-10)" 5 || fail "the speed prompt was not blanked"
tmux_wait_until 5 form_intact || fail "the form is not shown again after the preview"

# --- The preview with a speed that is no number, stopped by F5 -------------------------------
start_preview abc 1
tmux_wait_for "SPEED (1-10): 1bc" 5 || fail "the speed 1 is not written over the text typed"
wait_glyph_shown A || fail "the second preview does not show glyph A"
tmux_keys F5
tmux_wait_gone "Depress Any Key To Stop" 5 || fail "F5 did not stop the preview"
tmux_wait_gone "SPEED (1-10)" 5 || fail "the speed prompt was not blanked"
tmux_wait_until 5 form_intact || fail "F5 that stopped the preview also ran List"
row_25_blank() { [[ $(tmux_row 25) == "" ]]; }
tmux_wait_until 5 row_25_blank || fail "row 25 is not blank after the preview: '$(tmux_row 25)'"

tmux_keys Escape
status=$(tmux_wait_exit) || fail "kestova did not end on Esc"
[[ $status == 0 ]] || fail "exit status $status"
tmux_tty_sane || fail "the terminal modes were not restored"
[[ $(stat -c %s "$E2E_DIR/KESTOVA.DAT") == 549 ]] || fail "KESTOVA.DAT is not a header and two glyphs"
report=$("$keycheck" "$E2E_DIR" 2>&1) || fail "keycheck finds damage: $report"

# --- A terminal too small: refused before any file is made ---------------------------------
tmux_start 80 24 bash -c '"$0" 2>err.txt' "$kestova"
status=$(tmux_wait_exit) || fail "kestova at 80 x 24 did not end"
[[ $status != 0 ]] || fail "kestova at 80 x 24 ended with exit code 0"
error=$(cat "$E2E_DIR/err.txt")
[[ $error == *"at least 80 x 25"*"it is 80 x 24"* ]] || fail "the message names not both sizes: '$error'"
[[ $(ls -A "$E2E_DIR") == err.txt ]] || fail "files were made: $(ls -A "$E2E_DIR")"
echo "kestova e2e: ok"

#!/usr/bin/env bash
# A TELVARIN session end to end: two phrases added in tmux, browsed with F2 and F3 in the
# order of either index, listed to the printer file LPT1, and the program ended with Esc; the
# files it leaves pass keycheck; a second start in the same folder finds the phrases by number
# and by text, and a second listing is appended to the first.
# Usage: telvarin_session_e2e.sh /path/to/telvarin /path/to/keycheck
set -uo pipefail
export LC_ALL=C.UTF-8
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
telvarin=$(realpath "$1")
keycheck=$(realpath "$2")

# Waits until the form shows the phrase numbered $1 with the text $2.
wait_shown() {
  tmux_wait_for "PHRASE NUMBER: $(pad "$1" 9)" 5 && tmux_wait_for "PHRASE: $(pad "$2" 40)" 5
}
# F9 runs no command: the message line goes blank, so the next same message is a new one.
clear_message() {
  tmux_keys F9
  tmux_wait_gone "$1" 5 || fail "F9 did not blank the message '$1'"
}
expect_files_sound() {
  local report
  report=$("$keycheck" "$E2E_DIR" 2>&1) || fail "keycheck finds damage $1: $report"
}

# --- First session: add, browse, list ------------------------------------------------------
tmux_start 80 25 "$telvarin"
tmux_wait_for "Depress F1 To Enable ZOOM" || fail "telvarin did not start"
tmux_wait_cursor 17 2 || fail "the cursor is not in the phrase number field"

tmux_type_phrase 1 02 "" 2 "ZEBRAS ZOOM BY" STD
tmux_keys F6
tmux_wait_for "Record Has Been Added" 5 || fail "the first phrase was not added"
tmux_wait_cursor 17 2 || fail "Add did not put the cursor back on the phrase number"
tmux_type_phrase 2 03 "" 1 "APPLES AND PEARS" STD
clear_message "Record Has Been Added"
tmux_keys F6
tmux_wait_for "Record Has Been Added" 5 || fail "the second phrase was not added"

# By number (cursor on field 3): after an Add, Next starts at the first phrase.
tmux_keys F2
wait_shown 1 "ZEBRAS ZOOM BY" || fail "F2 after the adds does not show phrase 1"
tmux_wait_for "Next Record Found" 5 || fail "no message of F2"
tmux_wait_for "SPEED: 02" 5 || fail "phrase 1's speed is not shown"
tmux_wait_for "Next: 2 " 5 || fail "phrase 1's Next is not shown"
tmux_keys F2
wait_shown 2 "APPLES AND PEARS" || fail "the second F2 does not show phrase 2"
tmux_keys F2
tmux_wait_for "The End of the Database Has Been Reached" 5 || fail "F2 ran past the end unreported"
tmux_keys F3
tmux_wait_for "Prev Record Found" 5 || fail "F3 after the end found nothing"
wait_shown 2 "APPLES AND PEARS" || fail "F3 after the end does not show the last phrase"
tmux_keys F3
wait_shown 1 "ZEBRAS ZOOM BY" || fail "F3 does not go back to phrase 1"
tmux_keys F3
tmux_wait_for "The Begining of the Database Has Been reached" 5 ||
  fail "F3 ran past the beginning unreported"
wait_shown 1 "ZEBRAS ZOOM BY" || fail "the record changed at the beginning"

# By text (cursor on field 7): APPLES comes before ZEBRAS.
tmux_keys Tab Tab Tab Tab
tmux_wait_cursor 10 3 || fail "four Tabs did not reach the phrase field"
tmux_keys F2
tmux_wait_for "Next Record Found" 5 || fail "F2 on the phrase field found nothing"
wait_shown 2 "APPLES AND PEARS" || fail "F2 on the phrase field does not start at APPLES"
tmux_wait_cursor 10 3 || fail "the cursor left the phrase field"
clear_message "Next Record Found"
tmux_keys F2
tmux_wait_for "Next Record Found" 5 || fail "the second F2 on the phrase field found nothing"
wait_shown 1 "ZEBRAS ZOOM BY" || fail "ZEBRAS does not follow APPLES"

# List: no message, the screen image goes to LPT1.
tmux_keys F5
tmux_wait_gone "Next Record Found" 5 || fail "F5 ended no input"
tmux_keys Escape
status=$(tmux_wait_exit) || fail "telvarin did not end on Esc"
[[ $status == 0 ]] || fail "exit status $status"
tmux_tty_sane || fail "the terminal modes were not restored"

# The listing: 25 rows of the screen image, each 80 characters and CR LF; row 3 shows
# "CHARACTER SET:" from column 55 as the image holds it (the screen shows it from 56).
listing=$E2E_DIR/LPT1
[[ -f $listing ]] || fail "F5 made no LPT1"
[[ $(stat -c %s "$listing") == 2050 ]] || fail "LPT1 is $(stat -c %s "$listing") bytes, not 25 x 82"
mapfile -t lines <"$listing"
for ((i = 0; i < 25; i++)); do
  [[ ${#lines[i]} == 81 && ${lines[i]: -1} == $'\r' ]] || fail "listed row $((i + 1)) is not 80 characters and CR LF"
done
[[ ${lines[0]:31:8} == TELVARIN && ${lines[0]:1:4} =~ ^[0-9]{4}$ ]] || fail "listed row 1: ${lines[0]}"
[[ ${lines[1]:0:25} == " PHRASE NUMBER: $(pad 1 9)" && ${lines[1]:32:9} == "SPEED: 02" &&
  ${lines[1]:63:15} == "Next: 2        " ]] || fail "listed row 2: ${lines[1]}"
[[ ${lines[2]:0:49} == " PHRASE: $(pad "ZEBRAS ZOOM BY" 40)" && ${lines[2]:54:14} == "CHARACTER SET:" &&
  ${lines[2]:69:9} == "STD      " ]] || fail "listed row 3: ${lines[2]}"
[[ ${lines[22]:0:41} == " Depress F1 To Enable ZOOM  - ESC to Exit" ]] || fail "listed row 23: ${lines[22]}"
[[ ${lines[23]:0:80} == " Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util  " ]] ||
  fail "listed row 24: ${lines[23]}"

[[ $(stat -c %s "$E2E_DIR/TELVARIN.DAT") == 2700 ]] || fail "TELVARIN.DAT is not a header and two records"
expect_files_sound "after the first session"

# --- Second session in the same folder: the phrases are found ------------------------------
tmux_start_here 80 25 "$telvarin"
tmux_wait_for "Depress F1 To Enable ZOOM" || fail "telvarin did not start again"
tmux_wait_cursor 17 2 || fail "the cursor is not in the phrase number field"
tmux_type 2
tmux_keys Enter
tmux_wait_for "Record Found" 5 || fail "Enter on 2 found nothing"
wait_shown 2 "APPLES AND PEARS" || fail "Enter on 2 does not show phrase 2"
tmux_wait_for "SPEED: 03" 5 || fail "phrase 2's speed is not shown"
tmux_wait_for "Next: 1 " 5 || fail "phrase 2's Next is not shown"
tmux_wait_for "CHARACTER SET:STD " 5 || fail "phrase 2's character set is not shown"
tmux_type 1
tmux_keys Enter
wait_shown 1 "ZEBRAS ZOOM BY" || fail "Enter on 1 does not show phrase 1"
tmux_type 3
tmux_keys Enter
tmux_wait_for "Record Not Found" 5 || fail "Enter on 3 should find nothing"
# Enter on the phrase field looks the phrase up by its text.
tmux_keys Tab Tab Tab Tab
tmux_wait_cursor 10 3 || fail "four Tabs did not reach the phrase field"
tmux_type "APPLES AND PEARS"
tmux_keys Enter
tmux_wait_for "PHRASE NUMBER: 2 " 5 || fail "Enter on the phrase APPLES AND PEARS does not find phrase 2"
tmux_wait_for "Record Found" 5 || fail "the look-up by text reports no record"
tmux_keys F5
tmux_wait_gone "Record Found" 5 || fail "F5 ended no input"
tmux_keys Escape
status=$(tmux_wait_exit) || fail "telvarin did not end on Esc the second time"
[[ $status == 0 ]] || fail "exit status $status the second time"
tmux_tty_sane || fail "the terminal modes were not restored the second time"
[[ $(stat -c %s "$listing") == 4100 ]] || fail "the second listing was not appended to LPT1"
[[ $(sed -n 27p "$listing") == " PHRASE NUMBER: 2 "* ]] || fail "the second listing does not show phrase 2"
expect_files_sound "after the second session"
echo "telvarin session e2e: ok"

#!/usr/bin/env bash
# SIGTERM and SIGHUP end TELVARIN and KESTOVA their own way: the terminal restored, the files
# flushed and closed, the process ended by the signal. TELVARIN gets them after a rebuild from
# the utility menu, which it need not write until its next flush: the files must be sound and
# the phrases there afterwards. KESTOVA gets SIGHUP while its preview waits for a speed.
# Usage: signal_e2e.sh /path/to/telvarin /path/to/kestova /path/to/keycheck
set -uo pipefail
export LC_ALL=C.UTF-8
source "${BASH_SOURCE[0]%/*}/../e2e/tmux_lib.sh" || exit 1
tmux_require
telvarin=$(realpath "$1")
kestova=$(realpath "$2")
keycheck=$(realpath "$3")

pad() { printf '%-*s' "$2" "$1"; }
# One phrase into fields 3 to 8, every field at its full length.
type_phrase() {
  tmux_type "$(pad "$1" 9)$(pad 01 2)$(pad "" 9)$(pad "" 9)$(pad "$2" 40)$(pad STD 9)"
}
add_phrase() {
  tmux_keys Home
  type_phrase "$1" "$2"
  tmux_keys F9  # blanks the message, so that the next one is new
  tmux_wait_gone "Record Has Been Added" 5 || fail "the message did not go"
  tmux_keys F6
  tmux_wait_for "Record Has Been Added" 5 || fail "phrase $1 was not added"
}

# TELVARIN, ended by a signal ($1) after a rebuild of its first index.
telvarin_rebuilt_then() {
  local signal=$1 status=$2
  tmux_start 80 25 "$telvarin"
  tmux_wait_for "Depress F1 To Enable ZOOM" || fail "telvarin did not start"
  add_phrase 1 "FIRST PHRASE"
  add_phrase 2 "SECOND PHRASE"
  tmux_keys F10
  tmux_wait_for "F1-Rebuild Index" 5 || fail "F10 shows no utility menu"
  tmux_keys Home F1
  tmux_wait_gone "F1-Rebuild Index" 5 || fail "the utility menu did not end"
  # Where the rebuilt index is not yet on disk, only the program's own end can make the files
  # sound again.
  if "$keycheck" "$E2E_DIR" >/dev/null 2>&1; then
    echo "note: the rebuilt index was on disk before $signal"
  else
    echo "the rebuilt index was not on disk before $signal"
  fi
  kill "-$signal" "$(tmux_pid)"
  [[ $(tmux_wait_exit) == "$status" ]] || fail "$signal should end telvarin by that signal"
  tmux_tty_sane || fail "terminal modes not restored after $signal"
  local report
  report=$("$keycheck" "$E2E_DIR" 2>&1) || fail "the files are not sound after $signal: $report"
  tmux_start_here 80 25 "$telvarin"
  tmux_wait_for "Depress F1 To Enable ZOOM" || fail "telvarin did not start again"
  tmux_type "$(pad 2 9)"
  tmux_keys Enter
  tmux_wait_for "PHRASE: $(pad "SECOND PHRASE" 40)" 5 || fail "phrase 2 lost after $signal"
  tmux_keys Escape
  [[ $(tmux_wait_exit) == 0 ]] || fail "telvarin did not end on Esc"
}

telvarin_rebuilt_then TERM 143
telvarin_rebuilt_then HUP 129

# KESTOVA, ended by SIGHUP while the preview waits for its speed.
tmux_start 80 25 "$kestova"
tmux_wait_for "Depress  F1 to Scroll - ESC to Exit" || fail "kestova did not start"
tmux_type "$(pad STD 9)A$(pad " ## ##" 15)"
tmux_keys F6
tmux_wait_for "Record Has Been Added" 5 || fail "the glyph was not added"
tmux_keys F1
tmux_wait_for "SPEED (1-10): " 5 || fail "F1 asks for no speed"
tmux_type "3"
kill -HUP "$(tmux_pid)"
[[ $(tmux_wait_exit) == 129 ]] || fail "SIGHUP should end kestova by that signal"
tmux_tty_sane || fail "terminal modes not restored after SIGHUP"
report=$("$keycheck" "$E2E_DIR" 2>&1) || fail "the glyph files are not sound after SIGHUP: $report"
[[ $(stat -c %s "$E2E_DIR/KESTOVA.DAT") == $((2 * 183)) ]] || fail "the glyph is not in KESTOVA.DAT"
echo "PASS"

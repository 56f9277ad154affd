#!/usr/bin/env bash
# The keys a Linux terminal user reaches for, on TELVARIN in tmux: Ctrl-C ends the program its
# own way (the phrase just added is on disk, the files sound, exit status 130); Ctrl-Z
# suspends it to the shell and fg brings the whole screen back; Alt-x is ignored by the form;
# escape sequences that name no key are dropped whole and a bracketed paste is typed; a
# terminal that goes away ends the program as SIGHUP does, files sound, even when no signal
# comes; a terminal that cannot move the cursor is refused before a file is made; with TERM=linux
# (no screen of its own for full-screen programs) the screen is left cleared.
# Usage: keys_e2e.sh /path/to/telvarin /path/to/keycheck
set -uo pipefail
export LC_ALL=C.UTF-8
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
telvarin=$(realpath "$1")
keycheck=$(realpath "$2")

form_shown() { tmux_wait_for "Depress F1 To Enable ZOOM" "${1:-10}"; }

# --- Ctrl-C: the orderly end ----------------------------------------------------------------
tmux_start 80 25 "$telvarin"
form_shown || fail "telvarin did not start"
tmux_keys Home
tmux_type_phrase 1 01 "" "" "KEPT THROUGH CTRL-C" STD
tmux_keys F6
tmux_wait_for "Record Has Been Added" || fail "the phrase was not added"
tmux_keys C-c
[[ $(tmux_wait_exit 20) == 130 ]] || fail "Ctrl-C should end telvarin with status 130"
tmux_tty_sane || fail "terminal modes not restored after Ctrl-C"
tmux_wait_gone "Depress F1 To Enable ZOOM" || fail "the form is still shown after Ctrl-C"
report=$("$keycheck" "$E2E_DIR" 2>&1) || fail "the files are not sound after Ctrl-C: $report"
tmux_start_here 80 25 "$telvarin"
form_shown || fail "telvarin did not start again"
tmux_type "$(pad 1 9)"
tmux_keys Enter
tmux_wait_for "PHRASE: $(pad "KEPT THROUGH CTRL-C" 40)" || fail "the phrase was lost by Ctrl-C"

# --- Alt-x: ignored, the form goes on ---------------------------------------------------------
tmux_keys Home M-x
tmux_type "$(pad 7 9)"
tmux_keys Enter
tmux_wait_for "Record Not Found" || fail "after Alt-x the form did not go on"
tmux_wait_for "PHRASE NUMBER: $(pad 7 9)" || fail "Alt-x left something in the field"
tmux_keys Escape
[[ $(tmux_wait_exit) == 0 ]] || fail "Esc did not end telvarin after Alt-x"

# --- Ctrl-Z: suspended to the shell, fg draws the whole screen again ------------------------
tmux_start_shell 80 25
tmux_type "cd '$E2E_DIR' && '$telvarin'"
tmux_keys Enter
form_shown || fail "telvarin did not start from the shell"
tmux_keys Home
tmux_type_phrase 2 01 "" "" "DRAWN AGAIN AFTER FG" STD
tmux_keys F6
tmux_wait_for "Record Has Been Added" || fail "the phrase was not added"
tmux_keys C-z
tmux_wait_for "Stopped" || fail "Ctrl-Z did not suspend telvarin"
tmux_wait_gone "Depress F1 To Enable ZOOM" || fail "the form stays on the screen while suspended"
tmux_shell_run "fg"
form_shown || fail "fg did not draw the form again"
tmux_wait_for "PHRASE: $(pad "DRAWN AGAIN AFTER FG" 40)" || fail "fg did not draw the record again"
tmux_wait_for "Record Has Been Added" || fail "fg did not draw the message line again"
tmux_keys Escape
# The shell's fg ended with the program: its status is the program's.
[[ $(tmux_shell_status) == 0 ]] || fail "telvarin did not end with 0 after fg"

# Stopped and continued by signals, behind the shell's back, while something else wrote on
# the terminal: SIGCONT draws the whole screen again.
stopped() { [[ $(ps -o stat= -p "$1") == T* ]]; }
tmux_start_here 80 25 "$telvarin"
form_shown || fail "telvarin did not start again"
pid=$(tmux_pid)
kill -STOP "$pid"
tmux_wait_until 10 stopped "$pid" || fail "SIGSTOP did not stop telvarin"
printf '\e[2J\e[HSCRIBBLED OVER' >"$(_e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_tty}')"
tmux_wait_for "SCRIBBLED OVER" || fail "the scribble did not reach the terminal"
kill -CONT "$pid"
form_shown || fail "SIGCONT did not draw the form again"
tmux_wait_gone "SCRIBBLED OVER" || fail "SIGCONT did not draw the whole screen again"
tmux_wait_for "PHRASE NUMBER:" || fail "SIGCONT did not draw the labels again"
tmux_keys Escape
[[ $(tmux_wait_exit) == 0 ]] || fail "Esc did not end telvarin after SIGCONT"

# --- Escape sequences no key stands for: dropped whole; a bracketed paste typed -----------
tmux_new_dir
tmux_start_here 80 25 "$telvarin"
form_shown || fail "telvarin did not start for the escape sequences"
tmux_wait_cursor 17 2 || fail "the form does not wait on the phrase number"
# Ctrl-Alt-F6 as xterm sends it, an SGR and an X10 mouse report, a cursor position report, a
# window title report (OSC) and a DCS reply, none of them asked for; then a paste.
tmux_bytes 'a\e[17;7~b\e[<0;12;5Mc\e[M !!d\e[12;5Re\e]l title\e\\f\eP1$r0m\e\\g'
tmux_bytes '\e[200~PASTE\e[201~'
tmux_wait_for "Thru: E" || fail "the paste did not reach Thru"
[[ $(tmux_row 2) == *"PHRASE NUMBER: abcdefgPA       SPEED: ST      Thru: E "* ]] ||
  fail "sequences left bytes in the fields: $(tmux_row 2)"
tmux_keys Escape
[[ $(tmux_wait_exit) == 0 ]] || fail "Esc did not end telvarin after the sequences"

# --- The terminal going away: the orderly end, even with SIGHUP kept from the program -------
# The program runs in a session of its own on the pane's terminal, so the terminal's hang-up
# sends it no signal: it sees only its input come to an end.
tmux_new_dir
tmux_start_here 80 25 sleep 100000
pane_tty=$(_e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_tty}')
(cd "$E2E_DIR" && TERM=${E2E_TERM:-tmux-256color} LC_ALL=C.UTF-8 \
  exec setsid "$telvarin" <"$pane_tty" >"$pane_tty" 2>"$E2E_ROOT/hangup.err") &
orphan=$!
form_shown || fail "telvarin did not start on the pane's terminal"
tmux_wait_cursor 17 2 || fail "the form does not wait on the phrase number"
tmux_type_phrase 3 01 "" "" "KEPT THROUGH A HANG-UP" STD
tmux_keys F6
tmux_wait_for "Record Has Been Added" || fail "the phrase was not added before the hang-up"
tmux_kill
ended() { [[ $(ps -o stat= -p "$1") == Z* || -z $(ps -o pid= -p "$1") ]]; }
tmux_wait_until 20 ended "$orphan" || { kill -KILL "$orphan"; fail "telvarin outlived its terminal"; }
wait "$orphan"
status=$?
((status == 129)) || fail "a terminal gone should end telvarin as SIGHUP does (129), not $status"
report=$("$keycheck" "$E2E_DIR" 2>&1) || fail "the files are not sound after the hang-up: $report"

# --- Terminals that cannot move the cursor: refused, no file made -------------------------
for term in dumb no-such-terminal; do
  tmux_new_dir
  tmux_start_here 80 25 bash -c 'TERM=$1 "$2" 2>"$3"' refused "$term" "$telvarin" "$E2E_ROOT/err"
  [[ $(tmux_wait_exit) == 2 ]] || fail "TERM=$term should be refused with status 2"
  error=$(cat "$E2E_ROOT/err")
  [[ $error == *"'$term'"*"cursor"* ]] || fail "the refusal of TERM=$term says: $error"
  [[ -z $(ls -A "$E2E_DIR") ]] || fail "TERM=$term left files: $(ls -A "$E2E_DIR")"
done

# --- TERM=linux: the screen left cleared --------------------------------------------------
if infocmp linux >/dev/null 2>&1; then
  E2E_TERM=linux tmux_start_shell 80 25
  tmux_shell_run "'$telvarin'"
  form_shown || fail "telvarin did not start with TERM=linux"
  tmux_keys Escape
  [[ $(tmux_shell_status) == 0 ]] || fail "Esc did not end telvarin with TERM=linux"
  tmux_capture | grep -qF "PHRASE NUMBER" && fail "with TERM=linux the form stays after the end"
fi
echo "PASS"

#!/usr/bin/env bash
# One program per folder, end to end: while TELVARIN (then KESTOVA) runs in tmux, a second one
# started in the same folder on a terminal of its own ends at once with status 2 and "... is in
# use by another program" on standard error, leaving every file as it was; once the first has
# ended with Esc, the folder is free again.
# Usage: folder_lock_e2e.sh /path/to/telvarin /path/to/kestova
set -uo pipefail
export LC_ALL=C.UTF-8
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
require_command script "script (util-linux)"
telvarin=$(realpath "$1")
kestova=$(realpath "$2")

# Runs "$1" in the test folder on a pseudo-terminal of 80 x 25 (script's), input from
# /dev/null; sets `second_status` and `second_output` (its terminal, standard error included).
# The bound only turns a hang into a failure.
run_second() {
  second_output=$(cd "$E2E_DIR" &&
    timeout 120 script -qec "stty cols 80 rows 25; exec '$1'" /dev/null </dev/null 2>&1)
  second_status=$?
}
snapshot() { (cd "$E2E_DIR" && for f in *; do printf '%s ' "$f"; cksum <"$f"; done); }

check_program() {
  local program=$1 name=$2 ready=$3 data=$4
  tmux_start 80 25 "$program"
  tmux_wait_for "$ready" || fail "$name did not start"
  local before
  before=$(snapshot)
  [[ $before == *"$data "* ]] || fail "$name made no $data: $before"
  run_second "$program"
  [[ $second_status == 2 ]] || fail "a second $name ended with status $second_status: $second_output"
  [[ $second_output == *"$name: $data is in use by another program"* ]] ||
    fail "a second $name did not say why: $second_output"
  [[ $(snapshot) == "$before" ]] || fail "a second $name changed the files: $(snapshot)"
  tmux_wait_for "$ready" 1 || fail "the first $name lost its form"
  tmux_keys Escape
  [[ $(tmux_wait_exit 10) == 0 ]] || fail "the first $name did not end with status 0"
}

check_program "$telvarin" telvarin "Depress F1 To Enable ZOOM" TELVARIN.DAT
check_program "$kestova" kestova "Depress  F1 to Scroll" KESTOVA.DAT
echo "PASS"

#!/usr/bin/env bash
# The demo end to end, from a fresh clone of the project: the README's run command reaches a
# TELVARIN form on the demo data, phrase 1 is found with Enter, and F1 zooms it in the bundled
# block font (its big H moves left, the decoration shows the phrase); a key stops the zoom and
# Esc ends the program with the terminal restored.
#
# By default the clone's demo maker runs with the glyphfont and telvarin built here, as the run
# command does after its build step, so the test takes seconds. With E2E_DEMO_FULL=1 the run
# command itself runs in the clone: set-up, a whole build there (a minute or more), the demo.
# Usage: demo_e2e.sh /path/to/source-repo /path/to/telvarin /path/to/glyphfont
set -uo pipefail
export LC_ALL=C.UTF-8
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
require_command git
source_repo=$(realpath "$1")
telvarin=$(realpath "$2")
glyphfont=$(realpath "$3")
full=${E2E_DEMO_FULL:-0}
git -C "$source_repo" rev-parse --git-dir >/dev/null 2>&1 ||
  skip "$source_repo is no git repository to clone"

tmux_new_dir
clone=$E2E_ROOT/clone
git clone -q "$source_repo" "$clone" || fail "git clone of $source_repo failed"

# The run command: the first indented line of the README's quick start.
run_command=$(awk '/^## Quick start/ { quick = 1 } quick && /^    [^ ]/ { sub(/^    /, ""); print; exit }' \
  "$clone/README.md")
[[ $run_command == ./scripts/demo ]] ||
  fail "the README's run command is '$run_command'; this test knows ./scripts/demo"

# The big H of the bundled font, its dots the solid block.
mapfile -t h_rows < <(awk '/^char 72 / { on = 1; next } on && /^\|/ { print; if (++n == 9) exit }' \
  "$clone/fonts/block.font" | sed 's/^|//; s/|$//; s/#/█/g')
((${#h_rows[@]} == 9)) || fail "no glyph of H in the clone's fonts/block.font"

# The column where the big H stands whole in the zoom area (rows 7 to 15), in one capture.
H_COLUMN=0
h_column() {
  local screen lines=() r c ok
  screen=$(tmux_capture)
  for r in 7 8 9 10 11 12 13 14 15; do lines+=("$(pad "$(sed -n "${r}p" <<<"$screen")" 80)"); done
  for ((c = 1; c <= 66; c++)); do
    [[ ${lines[0]:c-1:15} == "${h_rows[0]}" ]] || continue
    ok=1
    for r in 1 2 3 4 5 6 7 8; do
      [[ ${lines[r]:c-1:15} == "${h_rows[r]}" ]] || { ok=0; break; }
    done
    ((ok)) && { H_COLUMN=$c; return 0; }
  done
  return 1
}
h_left_of() { h_column && ((H_COLUMN < $1)); }
phrase_decorates() {
  local r
  for r in 2 3 4; do [[ $(tmux_row "$r") == "         Hello, World!" ]] && return 0; done
  return 1
}

if ((full)); then
  tmux_start_here 80 25 bash -c 'cd "$0" && exec ./scripts/demo' "$clone"
  started=900
else
  # What the run command does once it has built: the demo maker fills demo/, and telvarin
  # starts there.
  tmux_start_here 80 25 bash -c \
    'cd "$0" && demo-data/make-demo "$1" demo >make-demo.log 2>&1 && cd demo && exec "$2"' \
    "$clone" "$glyphfont" "$telvarin"
  started=10
fi
if ! tmux_wait_for "Depress F1 To Enable ZOOM" "$started"; then
  [[ -f $clone/make-demo.log ]] && cat "$clone/make-demo.log" >&2
  fail "the run command reached no TELVARIN form"
fi
tmux_wait_cursor 17 2 || fail "the form does not wait on the phrase number"
tmux_type 1
tmux_keys Enter
tmux_wait_for "Record Found" 5 || fail "phrase 1 of the demo is not found"
tmux_wait_for "PHRASE: $(pad "Hello, World!" 46)CHARACTER SET:BLOCK" 5 ||
  fail "phrase 1 is not Hello, World! in the set BLOCK"

tmux_keys F1
tmux_wait_until 5 h_column || fail "the zoom shows no big H of the block font"
first=$H_COLUMN
tmux_wait_until 5 h_left_of "$first" || fail "the big H does not move left from column $first"
tmux_wait_until 5 phrase_decorates || fail "the decoration does not show the phrase"
tmux_capture | grep -q "Error Finding" && fail "the zoom reports an error"

tmux_type q
tmux_wait_for "Depress F1 To Enable ZOOM" 5 || fail "the key did not stop the zoom"
tmux_wait_for "PHRASE: $(pad "Hello, World!" 40)" 5 || fail "the form does not show phrase 1 again"
tmux_wait_gone "█" 5 || fail "big characters are left after the zoom"
tmux_keys Escape
status=$(tmux_wait_exit) || fail "telvarin did not end on Esc"
[[ $status == 0 ]] || fail "exit status $status"
tmux_tty_sane || fail "the terminal modes were not restored"
echo "demo e2e: ok"

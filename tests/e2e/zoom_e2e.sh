#!/usr/bin/env bash
# The zoom end to end: telvarin in tmux stores a phrase, F1 zooms it over the block glyph set
# (scrolling from the right), a key stops it and the form comes back; Esc then ends the
# program with the terminal restored.
# Usage: zoom_e2e.sh /path/to/telvarin /path/to/glyphfont /path/to/block.font
set -uo pipefail
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
telvarin=$(realpath "$1")
glyphfont=$(realpath "$2")
font=$(realpath "$3")

blanks() { printf '%*s' "$1" ''; }

tmux_start 80 25 "$telvarin"
tmux_wait_for "PHRASE NUMBER:" || fail "telvarin did not start"
"$glyphfont" compile "$font" "$E2E_DIR" STD >/dev/null || fail "the glyph files were not made"

# Phrase 1, speed 01, no Thru or Next, the text HI, character set STD; F6 adds it.
tmux_type "1$(blanks 8)01$(blanks 18)HI$(blanks 38)STD$(blanks 6)"
tmux_keys F6
tmux_wait_for "Record Has Been Added" || fail "the phrase was not added"

tmux_keys F1
tmux_wait_for "██" 5 || fail "no big characters appeared"
first=$(tmux_capture | sed -n '7,15p')
sleep 0.5
second=$(tmux_capture | sed -n '7,15p')
[[ "$first" != "$second" ]] || fail "the zoom area does not scroll"
# After the first character the decoration clears everything around the zoom area.
tmux_wait_gone "PHRASE NUMBER:" 5 || fail "the decoration did not clear the labels"

tmux_type x
tmux_wait_for "PHRASE NUMBER:" 5 || fail "the form did not come back after the key"
tmux_wait_for "Depress F1 To Enable ZOOM" 5 || fail "the prompt did not come back"
tmux_wait_gone "██" 5 || fail "the zoom area still shows big characters"
screen=$(tmux_capture)
# The stop key ran nothing and was not typed: field 3, where the cursor goes, still shows 1.
grep -q "PHRASE NUMBER: 1 " <<<"$screen" || fail "the start phrase is not shown again"

tmux_keys Escape
status=$(tmux_wait_exit 10) || fail "telvarin did not end on Esc"
[[ $status == 0 ]] || fail "exit status $status"
tmux_tty_sane || fail "the terminal modes were not restored"
echo "zoom e2e: ok"

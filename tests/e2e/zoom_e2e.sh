#!/usr/bin/env bash
# The zoom end to end: glyph files compiled by glyphfont from a small font written here (H, I
# and the blank); telvarin in tmux stores the phrase HI and F1 zooms it: the big H enters from
# the right, moves left, every display row in its own colour, and the decoration leaves only
# the phrase above the zoom area. A key stops the run and is thrown away, the form shows the
# start phrase again; Esc too only stops the run. Esc then ends the program with the terminal
# restored.
# Usage: zoom_e2e.sh /path/to/telvarin /path/to/glyphfont
set -uo pipefail
export LC_ALL=C.UTF-8
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
telvarin=$(realpath "$1")
glyphfont=$(realpath "$2")


tmux_new_dir
font=$E2E_ROOT/small.font
cat >"$font" <<'EOF'
glyphfont source 1
char 32 blank
|               |
|               |
|               |
|               |
|               |
|               |
|               |
|               |
|               |

char 72 H
|HH         HH  |
|HH         HH  |
|HH         HH  |
|HH         HH  |
|HHHHHHHHHHHHH  |
|HH         HH  |
|HH         HH  |
|HH         HH  |
|HH         HH  |

char 73 I
|  IIIIIIIII    |
|      III      |
|      III      |
|      III      |
|      III      |
|      III      |
|      III      |
|      III      |
|  IIIIIIIII    |
EOF
"$glyphfont" compile "$font" "$E2E_DIR" SMALL >/dev/null || fail "glyphfont did not compile the font"

# The column of the big H's left edge when all nine zoom rows (7 to 15) show it there, in one
# capture; fails when the rows disagree or hold no H.
H_EDGE=0
h_edge() {
  local screen edge="" r line left
  screen=$(tmux_capture)
  for r in 7 8 9 10 11 12 13 14 15; do
    line=$(sed -n "${r}p" <<<"$screen")
    [[ $line == *HH* ]] || return 1
    left=${line%%HH*}
    [[ -z $edge || $edge == $((${#left} + 1)) ]] || return 1
    edge=$((${#left} + 1))
  done
  H_EDGE=$edge
}
h_edge_from_right() { h_edge && ((H_EDGE >= 40)); }
h_edge_left_of() { h_edge && ((H_EDGE < $1)); }
# Each zoom row in its display line's colour: red, yellow, green, blue, white, cyan, red,
# green, blue (the terminal's 31, 93, 32, 34, 97, 36, 31, 32, 34), the H drawn in it.
rows_coloured() {
  local colours=(31 93 32 34 97 36 31 32 34) i
  for i in 0 1 2 3 4 5 6 7 8; do
    [[ $(tmux_fg_at $((7 + i)) HH) == "${colours[i]}" ]] || return 1
  done
}
# The decoration: outside rows 7 to 15 everything is blank but the phrase at column 10 of
# one of rows 2, 3 and 4.
decorated() {
  local screen r line phrase_rows=0
  screen=$(tmux_capture)
  for r in 1 2 3 4 5 6 16 17 18 19 20 21 22 23 24 25; do
    line=$(sed -n "${r}p" <<<"$screen")
    if ((r >= 2 && r <= 4)) && [[ $line == "         HI" ]]; then
      phrase_rows=$((phrase_rows + 1))
    elif [[ -n $line ]]; then
      return 1
    fi
  done
  ((phrase_rows == 1))
}
form_back() {
  tmux_wait_for "PHRASE NUMBER: $(pad 1 16)SPEED: 01" 5 &&
    tmux_wait_for "Depress F1 To Enable ZOOM  - ESC to Exit" 5 &&
    tmux_wait_gone "HH" 5
}

tmux_start_here 80 25 "$telvarin"
tmux_wait_for "PHRASE NUMBER:" || fail "telvarin did not start"
# Phrase 1, speed 01, no Thru or Next, the text HI, character set SMALL; F6 adds it.
tmux_type_phrase 1 01 "" "" HI SMALL
tmux_keys F6
tmux_wait_for "Record Has Been Added" 5 || fail "the phrase was not added"

# --- The zoom scrolls, and a key stops it --------------------------------------------------
tmux_keys F1
tmux_wait_until 5 h_edge_from_right || fail "no big H in the right half of the zoom area"
first=$H_EDGE
tmux_wait_until 5 h_edge_left_of "$first" || fail "the big H does not move left from column $first"
tmux_wait_until 5 rows_coloured || fail "the zoom rows are not in their display lines' colours"
tmux_wait_until 5 decorated || fail "the decoration does not leave only the phrase above the zoom"

tmux_type x
form_back || fail "the form did not come back after the key"
# The stop key ran nothing and was not typed: the phrase number still reads 1, the cursor
# is at its start and no message shows.
tmux_wait_for "PHRASE: $(pad HI 40)" 5 || fail "the start phrase is not shown again"
tmux_wait_for "CHARACTER SET:SMALL " 5 || fail "the character set is not shown again"
tmux_wait_cursor 17 2 || fail "the input does not resume on the phrase number"
# The repainted frame's corner stays in column 1 of row 25; the blank message covers the rest.
row_25_corner_only() { [[ $(tmux_row 25) == "╚" ]]; }
tmux_wait_until 5 row_25_corner_only || fail "a message after the stop: '$(tmux_row 25)'"

# --- Esc only stops the run ----------------------------------------------------------------
tmux_keys F1
tmux_wait_until 5 h_edge || fail "the second zoom shows no big H"
tmux_keys Escape
form_back || fail "the form did not come back after Esc"
tmux_type 7
tmux_wait_for "PHRASE NUMBER: $(pad 7 16)SPEED: 01" 5 || fail "telvarin takes no input after Esc stopped the zoom"

tmux_keys Escape
status=$(tmux_wait_exit 10) || fail "telvarin did not end on Esc"
[[ $status == 0 ]] || fail "exit status $status"
tmux_tty_sane || fail "the terminal modes were not restored"
echo "zoom e2e: ok"

#!/usr/bin/env bash
# telvarin's zoom from the shell, end to end in tmux, in an empty folder with the bundled font
# as the glyphs TELVARIN_GLYPHS names: --say draws the big letters and the decoration, a key
# ends it with status 0, the terminal restored and the folder still empty; NO_COLOR draws the
# same shapes without a colour; a text piped into --file - is zoomed with the keys from the
# terminal, and with --once the program ends by itself after it.
# Usage: shell_zoom_e2e.sh /path/to/telvarin /path/to/glyphfont /path/to/block.font
set -uo pipefail
export LC_ALL=C.UTF-8
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
telvarin=$(realpath "$1")
glyphfont=$(realpath "$2")
font=$(realpath "$3")

tmux_new_dir
glyphs=$E2E_ROOT/glyphs
mkdir "$glyphs"
"$glyphfont" compile "$font" "$glyphs" BLOCK >/dev/null || fail "glyphfont compile failed"

big_letters() { tmux_capture | sed -n '7,15p' | grep -q '██'; }
decorated() { tmux_capture | sed -n '2,4p' | grep -q "$1"; }
folder_empty() { [[ -z $(ls -A "$E2E_DIR") ]]; }
# A colour set on the zoom rows: an SGR with a foreground of 30-37, 90-97 or 38;5.
coloured() {
  tmux_capture_styled | sed -n '7,15p' | grep -qE $'\e\\[([0-9]+;)*(3[0-7]|9[0-7]|38)(;|m)'
}

# --say, with colours and then with NO_COLOR.
for no_color in "" 1; do
  tmux_start_here 80 25 env TELVARIN_GLYPHS="$glyphs" NO_COLOR="$no_color" \
    "$telvarin" --say "Hi there" --speed 0
  tmux_wait_until 10 big_letters || fail "--say shows no big letters (NO_COLOR='$no_color')"
  tmux_wait_until 10 decorated "Hi there" || fail "--say shows no decoration"
  if [[ -z $no_color ]]; then
    coloured || fail "the zoom rows have no colours"
  else
    ! coloured || fail "NO_COLOR=1 still draws colours"
  fi
  tmux_type x
  status=$(tmux_wait_exit 10) || fail "--say did not end on a key"
  [[ $status == 0 ]] || fail "--say ended with status $status"
  tmux_tty_sane || fail "the terminal modes were not restored"
  folder_empty || fail "--say left files in its folder: $(ls -A "$E2E_DIR")"
done

# A text piped in, as from fortune: keys from the terminal end it.
tmux_start_here 80 25 bash -c 'printf "Hi\nthere\n" | TELVARIN_GLYPHS=$1 "$0" --file - --speed 0' \
  "$telvarin" "$glyphs"
tmux_wait_until 10 big_letters || fail "--file - shows no big letters"
tmux_type x
status=$(tmux_wait_exit 10) || fail "--file - did not end on a key typed on the terminal"
[[ $status == 0 ]] || fail "--file - ended with status $status"
tmux_tty_sane || fail "the terminal modes were not restored after --file -"

# --once ends by itself after the last line.
tmux_start_here 80 25 bash -c 'printf "Hi\n" | TELVARIN_GLYPHS=$1 "$0" --file - --once --speed 0' \
  "$telvarin" "$glyphs"
status=$(tmux_wait_exit 30) || fail "--file - --once did not end after its line"
[[ $status == 0 ]] || fail "--file - --once ended with status $status"
folder_empty || fail "--file left files in its folder: $(ls -A "$E2E_DIR")"
echo "shell zoom e2e: ok"

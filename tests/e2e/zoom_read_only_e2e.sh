#!/usr/bin/env bash
# The zoom on glyph files the user may only read: glyphfont compiles the bundled block font,
# the glyph files become mode 444, and telvarin runs as an unprivileged user (setpriv; the
# test is skipped when it cannot change user). The phrase HI in character set BLOCK zooms: the
# big H scrolls in, no "Error Finding Letter", no fatal report; a key stops the run, Esc ends
# the program with exit status 0, and the glyph files are byte for byte as compiled. In a
# folder the user may only read, the fatal report ends the program with status 1 and a line on
# standard error.
# Usage: zoom_read_only_e2e.sh /path/to/telvarin /path/to/glyphfont /path/to/block.font
set -uo pipefail
export LC_ALL=C.UTF-8
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
[[ $(id -u) == 0 ]] || skip "changing to another user needs root"
require_command setpriv
telvarin=$(realpath "$1")
glyphfont=$(realpath "$2")
font=$(realpath "$3")
nobody=65534


tmux_new_dir
"$glyphfont" compile "$font" "$E2E_DIR" BLOCK >/dev/null || fail "glyphfont did not compile the font"
# The program where the other user may run it, whatever the folders above the build allow;
# its folder writable by that user (TELVARIN's own files are made there), the glyph files not.
mkdir "$E2E_ROOT/bin"
cp "$telvarin" "$E2E_ROOT/bin/telvarin"
chmod 755 "$E2E_ROOT" "$E2E_ROOT/bin" "$E2E_ROOT/bin/telvarin"
chmod 777 "$E2E_DIR"
chmod 444 "$E2E_DIR"/KESTOVA.*
mkdir "$E2E_ROOT/compiled"
cp -p "$E2E_DIR"/KESTOVA.* "$E2E_ROOT/compiled/"
setpriv --reuid=$nobody --regid=$nobody --clear-groups true 2>/dev/null ||
  skip "setpriv cannot change to user $nobody here"

tmux_start_here 80 25 setpriv --reuid=$nobody --regid=$nobody --clear-groups "$E2E_ROOT/bin/telvarin"
tmux_wait_for "PHRASE NUMBER:" || fail "telvarin did not start as user $nobody"
tmux_type_phrase 1 01 "" "" HI BLOCK
tmux_keys F6
tmux_wait_for "Record Has Been Added" 5 || fail "the phrase was not added"

tmux_keys F1
# The seven rows of the big H (rows 7 to 13) show its cells (however the terminal draws them),
# and no error is on the screen.
big_h() {
  local screen r line
  screen=$(tmux_capture)
  for r in 7 8 9 10 11 12 13; do
    line=$(sed -n "${r}p" <<<"$screen")
    [[ -n ${line//[ ║]/} ]] || return 1
  done
  ! grep -qE "Error Finding Letter|Keyed File Error" <<<"$screen"
}
tmux_wait_until 5 big_h || fail "the zoom drew no big H from the read-only glyph files"
tmux_type x
tmux_wait_for "Depress F1 To Enable ZOOM  - ESC to Exit" 5 || fail "the form did not come back"
tmux_keys Escape
status=$(tmux_wait_exit 10) || fail "telvarin did not end on Esc"
[[ $status == 0 ]] || fail "exit status $status"
tmux_tty_sane || fail "the terminal modes were not restored"
[[ ! -e $E2E_DIR/KEYFILE.ERR ]] || fail "a fatal report: $(tr -d '\r' <"$E2E_DIR/KEYFILE.ERR")"
for file in "$E2E_ROOT"/compiled/KESTOVA.*; do
  cmp -s "$file" "$E2E_DIR/${file##*/}" || fail "${file##*/} changed"
done

# A folder the user may only read: the program's files cannot be made, the box reports the
# system's error, and after a key the program ends with status 1 and says on standard error
# what failed, once the terminal is restored (KEYFILE.ERR could not be made there either).
mkdir "$E2E_ROOT/read-only"
chmod 555 "$E2E_ROOT/read-only"
tmux_start_here 80 25 bash -c 'cd "$1" && exec setpriv --reuid="$2" --regid="$2" --clear-groups "$3" 2>"$4"' \
  read-only "$E2E_ROOT/read-only" $nobody "$E2E_ROOT/bin/telvarin" "$E2E_ROOT/read-only.err"
tmux_wait_for "Keyed File Error" || fail "a read-only folder gave no error box"
tmux_wait_for "13: Run keycheck" || fail "the box does not give the system's error 13"
tmux_type x
status=$(tmux_wait_exit 10) || fail "telvarin did not end after the error box"
[[ $status == 1 ]] || fail "after a fatal error the exit status is $status, not 1"
tmux_tty_sane || fail "the terminal modes were not restored after the fatal error"
said=$(cat "$E2E_ROOT/read-only.err")
[[ $said =~ ^telvarin:\ error\ 13\ \(Permission\ denied\)\ on\ TELVARIN\.[A-Z0-9]+\;\ KEYFILE\.ERR\ could\ not\ be\ created$ ]] ||
  fail "standard error after the fatal error says: $said"
[[ -z $(ls -A "$E2E_ROOT/read-only") ]] || fail "files made in the read-only folder"
echo "zoom read-only e2e: ok"

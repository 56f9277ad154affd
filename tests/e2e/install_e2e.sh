#!/usr/bin/env bash
# A first run from an installation: the build installed into a temporary prefix, the prefix
# then moved elsewhere; in an empty folder the installed telvarin stores a phrase typed on the
# form in the character set BLOCK and F1 zooms it with the installed glyphs. The folder gets
# TELVARIN's files only. telvarin --zoom 1 then starts with the same zoom.
# Usage: install_e2e.sh BUILD_DIR
set -uo pipefail
export LC_ALL=C.UTF-8
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
tmux_require
build=$(realpath "$1")


staging=$(mktemp -d "${TMPDIR:-/tmp}/install_e2e.XXXXXX")
trap '_e2e_cleanup; rm -rf "$staging"' EXIT
cmake --install "$build" --prefix "$staging/prefix" >"$staging/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -5 "$staging/install.log")"
mv "$staging/prefix" "$staging/moved"
prefix=$staging/moved
for file in bin/telvarin bin/kestova bin/keycheck bin/glyphfont share/man/man1/telvarin.1.gz \
  share/telvarin/glyphs/KESTOVA.DAT share/telvarin/glyphs/KESTOVA.I3 \
  share/telvarin/glyphs/KESTOVA.I4; do
  [[ -e $prefix/$file ]] || fail "the installation has no $file"
done
"$prefix/bin/telvarin" --version >/dev/null || fail "the installed telvarin does not run"
# The manual pages name the prefix they were installed under.
zgrep -qF "$staging/prefix/share/telvarin/glyphs" "$prefix/share/man/man1/telvarin.1.gz" ||
  fail "telvarin(1) does not name the installed glyphs under the prefix"
zgrep -qF /usr/local/share/telvarin "$prefix"/share/man/man1/*.1.gz &&
  fail "a manual page names /usr/local/share/telvarin in another prefix"

# Rows 7 to 15, the zoom area, hold the solid blocks of the BLOCK font.
zoom_drawn() { tmux_capture | sed -n '7,15p' | grep -qF '█'; }

# --- A phrase typed in an empty folder, zoomed with the installed glyphs -------------------
tmux_start 80 25 env -u TELVARIN_GLYPHS "$prefix/bin/telvarin"
tmux_wait_for "Depress F1 To Enable ZOOM" || fail "the installed telvarin did not start"
tmux_keys Home
tmux_type_phrase 1 01 "" "" HELLO BLOCK
tmux_keys F6
tmux_wait_for "Record Has Been Added" || fail "the phrase was not added"
tmux_keys Home F1
tmux_wait_for "Depress ANY Key To STOP" || fail "F1 did not start the zoom"
tmux_wait_until 20 zoom_drawn || fail "the zoom drew no glyph of the installed font"
tmux_keys x
tmux_wait_for "Depress F1 To Enable ZOOM" || fail "a key did not stop the zoom"
tmux_capture | grep -qF "Error" && fail "the zoom ended in an error"
tmux_keys Escape
[[ $(tmux_wait_exit) == 0 ]] || fail "Esc did not end the installed telvarin with 0"
files=$(ls "$E2E_DIR" | tr '\n' ' ')
[[ $files == "TELVARIN.DAT TELVARIN.I3 TELVARIN.I7 TELVARIN.LOG " ]] || fail "the folder holds: $files"
[[ ! -s $E2E_DIR/TELVARIN.LOG ]] || fail "a clean end left commands in TELVARIN.LOG"

# --- Started with the zoom of phrase 1 --------------------------------------------------------
tmux_start_here 80 25 env -u TELVARIN_GLYPHS "$prefix/bin/telvarin" --zoom 1
tmux_wait_for "Depress ANY Key To STOP" || fail "--zoom 1 did not start the zoom"
tmux_wait_until 20 zoom_drawn || fail "--zoom 1 drew no glyph"
tmux_keys x
tmux_wait_for "PHRASE: $(pad HELLO 40)" || fail "after the zoom the form does not show phrase 1"
tmux_keys Escape
[[ $(tmux_wait_exit) == 0 ]] || fail "Esc did not end telvarin --zoom 1 with 0"
echo "PASS"

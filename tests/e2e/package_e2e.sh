#!/usr/bin/env bash
# The Debian package end to end: cpack packs this build as telvarin_VERSION_ARCH.deb with its
# run-time dependencies declared; unpacked into a scratch root (dpkg -x), it holds the four
# programs, their manual pages and share/telvarin/. The unpacked keycheck and glyphfont check
# a copy of the packaged demo folder, and the unpacked telvarin starts there: in tmux it finds
# phrase 1 and zooms it in the packaged block font; without tmux it is seen to load and refuse
# a standard input that is no terminal. Its manual pages are gzipped and name /usr, it holds a
# copyright and a changelog, and lintian finds no error and no warning in it. Skipped when
# dpkg-deb or cpack is missing.
# Usage: package_e2e.sh /path/to/build-dir /path/to/cpack
set -uo pipefail
export LC_ALL=C.UTF-8
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1
build=$(realpath "$1")
cpack=$2
require_command dpkg-deb
[[ -x $cpack ]] || skip "no cpack at $cpack"

tmux_new_dir
out=$E2E_ROOT/out
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$E2E_ROOT/cpack.log" 2>&1 ||
  { cat "$E2E_ROOT/cpack.log" >&2; fail "cpack failed"; }
debs=("$out"/telvarin_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "cpack made no single telvarin_*.deb in $out"
deb=${debs[0]}
[[ $(dpkg-deb -f "$deb" Package) == telvarin ]] || fail "the package is not named telvarin"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libncursesw6 zlib1g; do
  [[ ", $depends," == *", $library"[\ ,]* ]] || fail "Depends ($depends) does not name $library"
done

root=$E2E_ROOT/root
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
usr=$root/usr
for program in telvarin kestova keycheck glyphfont; do
  [[ -x $usr/bin/$program ]] || fail "no program usr/bin/$program"
  page=$usr/share/man/man1/$program.1.gz
  [[ -f $page ]] || fail "no gzipped manual page usr/share/man/man1/$program.1.gz"
  zgrep -qF /usr/local "$page" && fail "$program(1) names /usr/local in a package under /usr"
done
zgrep -qF 'cp \-r /usr/share/telvarin/demo' "$usr/share/man/man1/telvarin.1.gz" ||
  fail "telvarin(1) does not name the packaged demo folder"
for file in copyright changelog.gz; do
  [[ -f $usr/share/doc/telvarin/$file ]] || fail "no usr/share/doc/telvarin/$file"
done
# What a Debian user trusts a package by: lintian finds no error and no warning.
command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (scripts/setup package installs it)"
lintian --fail-on error,warning "$deb" >"$E2E_ROOT/lintian.log" 2>&1 ||
  { cat "$E2E_ROOT/lintian.log" >&2; fail "lintian finds errors or warnings in the package"; }
grep -E '^[EW]: ' "$E2E_ROOT/lintian.log" >&2 && fail "lintian finds errors or warnings in the package"
for file in glyphs/KESTOVA.DAT glyphs/KESTOVA.I3 glyphs/KESTOVA.I4 fonts/block.font \
  demo/TELVARIN.DAT demo/KESTOVA.DAT demo-data/phrases.txt; do
  [[ -f $usr/share/telvarin/$file ]] || fail "no usr/share/telvarin/$file"
done

cp -r "$usr/share/telvarin/demo/." "$E2E_DIR/" || fail "the packaged demo folder cannot be copied"
"$usr/bin/keycheck" "$E2E_DIR" >"$E2E_ROOT/keycheck.log" 2>&1 ||
  { cat "$E2E_ROOT/keycheck.log" >&2; fail "the packaged keycheck finds the demo folder unsound"; }
"$usr/bin/glyphfont" missing "$E2E_DIR" >"$E2E_ROOT/missing.log" 2>&1 ||
  { cat "$E2E_ROOT/missing.log" >&2; fail "the packaged glyphfont finds glyphs missing"; }

if ! command -v tmux >/dev/null 2>&1; then
  "$usr/bin/telvarin" </dev/null >/dev/null 2>"$E2E_ROOT/telvarin.err"
  status=$?
  ((status == 2)) && grep -q '^telvarin: ' "$E2E_ROOT/telvarin.err" ||
    fail "the packaged telvarin did not refuse a standard input that is no terminal ($status)"
  echo "package e2e: ok (tmux is not installed: the zoom was not run)"
  exit 0
fi

tmux_start_here 80 25 "$usr/bin/telvarin"
tmux_wait_for "Depress F1 To Enable ZOOM" 10 || fail "the packaged telvarin shows no form"
tmux_wait_cursor 17 2 || fail "the form does not wait on the phrase number"
tmux_type 1
tmux_keys Enter
tmux_wait_for "Record Found" 5 || fail "phrase 1 of the packaged demo is not found"
tmux_keys F1
tmux_wait_for "█" 10 || fail "the zoom shows no block of the packaged font"
tmux_capture | grep -q "Error Finding" && fail "the zoom reports an error"
tmux_type q
tmux_wait_for "Depress F1 To Enable ZOOM" 5 || fail "the key did not stop the zoom"
tmux_keys Escape
status=$(tmux_wait_exit) || fail "the packaged telvarin did not end on Esc"
[[ $status == 0 ]] || fail "exit status $status"
echo "package e2e: ok"

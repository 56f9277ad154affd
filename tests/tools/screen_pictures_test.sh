#!/usr/bin/env bash
# scripts/pictures' work on the demo data as it is: make-demo fills a scratch folder, and
# screen_pictures draws the pictures from TELVARIN and KESTOVA run there (it checks that each
# showed what it was asked for), each a whole SVG image; the moving one animated with CSS
# alone, no script, and small enough to keep (under 200 KB).
# Usage: screen_pictures_test.sh /path/to/source /path/to/screen_pictures /path/to/glyphfont
set -uo pipefail
source=$1
pictures=$2
glyphfont=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
"$source/demo-data/make-demo" "$glyphfont" "$scratch/demo" >/dev/null || fail "make-demo failed"
mkdir "$scratch/out"
"$pictures" "$scratch/demo" "$scratch/out" || fail "screen_pictures failed"
for name in telvarin zoom zoom-moving kestova; do
  file=$scratch/out/$name.svg
  [[ -f $file ]] || fail "no $name.svg"
  head -c 4 "$file" | grep -q '<svg' || fail "$name.svg is no SVG image"
  [[ $(tail -n 1 "$file") == "</svg>" ]] || fail "$name.svg is cut short"
done
grep -q '>Hello,</text>' "$scratch/out/zoom.svg" || fail "the zoom's picture does not show its phrase"
moving=$scratch/out/zoom-moving.svg
grep -q 'steps(' "$moving" || fail "zoom-moving.svg does not move step by step"
! grep -q '<script' "$moving" || fail "zoom-moving.svg holds a script"
size=$(stat -c %s "$moving")
((size < 200 * 1024)) || fail "zoom-moving.svg is $size bytes"
echo "screen pictures: ok (zoom-moving.svg $size bytes)"

#!/usr/bin/env bash
# The four programs' command lines, run as a shell runs them: --help and --version on standard
# output with status 0, any other argument the usage on standard error with status 2, and
# neither touches a file or the terminal (standard input is not even a terminal here).
# Usage: command_line_e2e.sh TELVARIN KESTOVA KEYCHECK GLYPHFONT
set -uo pipefail
telvarin=$(realpath "$1")
kestova=$(realpath "$2")
keycheck=$(realpath "$3")
glyphfont=$(realpath "$4")
dir=$(mktemp -d "${TMPDIR:-/tmp}/command_line.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

fail() { echo "FAIL: $*" >&2; exit 1; }

# run EXPECTED-STATUS PROGRAM ARGS...: leaves the output in $out and $err.
run() {
  local want=$1 status
  shift
  out=$("$@" </dev/null 2>"$dir.err")
  status=$?
  err=$(cat "$dir.err")
  rm -f "$dir.err"
  [[ $status == "$want" ]] || fail "$* ended with $status, not $want (stderr: $err)"
  [[ -z $(ls -A "$dir") ]] || fail "$* left files: $(ls -A "$dir")"
}

version=""
for program in "$telvarin" "$kestova" "$keycheck" "$glyphfont"; do
  name=${program##*/}
  run 0 "$program" -V
  short=$out
  run 0 "$program" --version
  [[ -z $err ]] || fail "$name --version wrote on standard error: $err"
  [[ $out =~ ^$name\ ([0-9]+\.[0-9]+\.[0-9]+)$ ]] || fail "$name --version said '$out'"
  [[ $short == "$out" ]] || fail "$name -V said '$short', --version '$out'"
  run 0 "$program" -h
  short=$out
  run 0 "$program" --help
  [[ $short == "$out" ]] || fail "$name -h and --help differ"
  [[ $out != *"fonts/"* && $out != *"demo-data"* ]] || fail "$name --help names the source tree"
  [[ -z $version || $version == "${BASH_REMATCH[1]}" ]] || fail "$name has another version: $out"
  version=${BASH_REMATCH[1]}
done

for program in "$telvarin" "$kestova"; do
  name=${program##*/}
  run 0 "$program" --help
  [[ $out == "Usage: $name"* && -z $err ]] || fail "$name --help said '$out' / '$err'"
  for args in "--bogus" "TELVARIN.DAT" "-x" "--zoom"; do
    # shellcheck disable=SC2086
    run 2 "$program" $args
    [[ -z $out && $err == "$name: "*"Usage: $name"* ]] || fail "$name $args said '$out' / '$err'"
  done
done
run 2 "$kestova" --zoom 1
run 2 "$telvarin" --zoom 1234567890

# glyphfont in a pipe: "-" is standard output for a file written and standard input for one
# read; what was done goes to standard error, so the pipe carries the phrases alone.
from=$(mktemp -d "${TMPDIR:-/tmp}/command_line.XXXXXX")
to=$(mktemp -d "${TMPDIR:-/tmp}/command_line.XXXXXX")
trap 'rm -rf "$dir" "$from" "$to"' EXIT
printf 'glyphfont phrases 1\n1|02|||BLOCK|HELLO\n2|||||SECOND\n' >"$from/list.txt"
"$glyphfont" phrases - "$from" <"$from/list.txt" 2>"$from/loaded.err" ||
  fail "glyphfont phrases - did not read standard input: $(cat "$from/loaded.err")"
[[ $(cat "$from/loaded.err") == "wrote 2 phrases to $from" ]] ||
  fail "glyphfont phrases said on standard error: $(cat "$from/loaded.err")"
"$glyphfont" phrases --export "$from" - 2>"$from/export.err" | "$glyphfont" phrases - "$to" 2>/dev/null ||
  fail "the pipe from one folder to another failed: $(cat "$from/export.err")"
cmp -s <("$glyphfont" phrases --export "$to" - 2>/dev/null) "$from/list.txt" ||
  fail "the phrases came through the pipe otherwise"
[[ $(cat "$from/export.err") == "wrote 2 phrases to -" ]] ||
  fail "glyphfont phrases --export said on standard error: $(cat "$from/export.err")"
echo "PASS"

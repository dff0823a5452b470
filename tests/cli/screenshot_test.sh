#!/bin/sh
# Screenshots from the command line: --screenshot writes the panel at the end
# of a run; a script's expect-screen finds the picture relative to the
# script's own directory, and a missing picture is an error naming the file.
set -eu
vboard=$1
image=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Runs without --eeprom keep the EEPROM in the default file: here, not the user's.
XDG_DATA_HOME=$dir/data
export XDG_DATA_HOME
mkdir "$dir/scripts"
fail() { echo "screenshot_test: $*" >&2; exit 1; }

"$vboard" --headless --strict --until 50ms --screenshot "$dir/end.png" "$image" >/dev/null
[ -s "$dir/end.png" ] || fail "--screenshot wrote no picture"

printf 'wait 50ms\nexpect-screen ../end.png\n' >"$dir/scripts/same.vbs"
"$vboard" --headless --strict --script "$dir/scripts/same.vbs" "$image" >/dev/null || fail "the same instant looks different"

printf 'expect-screen ../none.png\n' >"$dir/scripts/missing.vbs"
status=0
"$vboard" --headless --strict --script "$dir/scripts/missing.vbs" "$image" >/dev/null 2>"$dir/err" || status=$?
[ "$status" -eq 2 ] || fail "a missing picture gave exit status $status, not 2"
grep -q "scripts/../none.png" "$dir/err" || fail "the error does not name the file: $(cat "$dir/err")"

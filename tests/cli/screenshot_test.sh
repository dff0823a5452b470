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

# A failed comparison leaves the screen as it was and a picture of the
# differences beside the expected picture, both named in the message.
printf 'wait 1500ms\nexpect-screen ../end.png\n' >"$dir/scripts/later.vbs"
status=0
"$vboard" --headless --strict --script "$dir/scripts/later.vbs" "$image" >/dev/null 2>"$dir/err" || status=$?
[ "$status" -eq 1 ] || fail "a different screen gave exit status $status, not 1"
for name in end.actual.png end.diff.png; do
    [ -s "$dir/$name" ] || fail "a failed expect-screen wrote no $name"
    grep -q "$name" "$dir/err" || fail "the failure does not name $name: $(cat "$dir/err")"
done
cmp -s "$dir/end.png" "$dir/end.actual.png" && fail "the actual screen is the expected one"
"$vboard" --headless --strict --until 1500ms --screenshot "$dir/later.png" "$image" >/dev/null 2>&1
cmp -s "$dir/later.png" "$dir/end.actual.png" || fail "the actual screen is not the panel at the failure"
exit 0

#!/bin/sh
# Snapshots from the command line. A call saved while it rings and finished
# from the snapshot in a new process ends as the run that was never stopped:
# the same console, panel and sound. A script goes back to a snapshot it
# took. A file that is not a snapshot of this image and format, whole, is
# refused with status 2 and a message naming it.
# Usage: state_test.sh VBOARD IMAGE EEPROM_IMAGE
set -u
VBOARD=$1
IMAGE=$2
EEPROM=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
XDG_DATA_HOME=$tmp/data
export XDG_DATA_HOME
. "$(dirname "$0")/lib.sh"

run() { "$VBOARD" --headless --strict --quiet --eeprom-image "$EEPROM" "$@" </dev/null; }

# Nine digits and the call key; the snapshot is taken 2 s into the ringing.
dial='wait 4s\n'
for key in 6 1 2 3 4 5 6 7 8; do dial="${dial}tap $key\nwait 150ms\n"; done
dial="${dial}wait 150ms\ntap E\nwait 2s\n"
# The panel is taken during the message and at the end.
rest='wait 5s\nscreenshot %s_message.png\nwait 4s\n'
printf "${dial}${rest}" whole >"$tmp/whole.vbs"
printf "$dial" >"$tmp/dial.vbs"
printf "$rest" rest >"$tmp/rest.vbs"
run --script "$tmp/whole.vbs" --screenshot "$tmp/whole.png" --audio-out "$tmp/whole.wav" "$IMAGE" >"$tmp/whole.out" ||
    fail "the uninterrupted call failed"
run --script "$tmp/dial.vbs" --save-state "$tmp/ringing.snap" "$IMAGE" >"$tmp/first.out" || fail "the call's first half failed"
run --load-state "$tmp/ringing.snap" --script "$tmp/rest.vbs" --screenshot "$tmp/rest.png" --audio-out "$tmp/rest.wav" \
    "$IMAGE" >"$tmp/rest.out" 2>"$tmp/rest.err" || fail "the call's second half failed"
grep -q '^vboard: ' "$tmp/rest.err" && fail "the call's second half reported: $(cat "$tmp/rest.err")"
cmp -s "$tmp/whole_message.png" "$tmp/rest_message.png" || fail "the panel during the message differs"
cmp -s "$tmp/whole.png" "$tmp/rest.png" || fail "the panel at the call's end differs"
cat "$tmp/first.out" "$tmp/rest.out" | cmp -s - "$tmp/whole.out" || fail "the console differs"
# The second half's samples are the last ones of the whole call.
header=$(($(grep -abo data "$tmp/rest.wav" | head -n 1 | cut -d: -f1) + 8))
samples=$(($(wc -c <"$tmp/rest.wav") - header))
[ "$samples" -gt 100000 ] || fail "the second half made only $samples bytes of sound"
tail -c "$samples" "$tmp/rest.wav" >"$tmp/rest.raw"
tail -c "$samples" "$tmp/whole.wav" | cmp -s - "$tmp/rest.raw" || fail "the sound of the call's second half differs"

# In one run: back to a snapshot of 3 s, the panel of 4 s comes again.
printf 'wait 3s\nsave-state back.snap\nwait 1s\nscreenshot four.png\nwait 2s\nload-state back.snap\nwait 1s\nexpect-screen four.png\n' \
    >"$tmp/back.vbs"
check "a script goes back to its snapshot" 0 "" -- --headless --script "$tmp/back.vbs" "$IMAGE"

# From the debugger: back to the snapshot of 1 s after half a second more.
if command -v gdb-multiarch >/dev/null; then
    "$VBOARD" --headless --gdb 0 --gdb-wait --until 3s "$IMAGE" >/dev/null 2>"$tmp/gdb.err" </dev/null &
    pid=$!
    port=$(gdb_port "$pid" "$tmp/gdb.err")
    timeout 60 gdb-multiarch -q -nx -batch -ex "target remote :$port" -ex "monitor wait 1s" \
        -ex "monitor save-state $tmp/gdb.snap" -ex "monitor wait 500ms" -ex "monitor load-state $tmp/gdb.snap" \
        -ex "kill" "$IMAGE" >"$tmp/gdb.out" 2>&1
    wait "$pid"
    times=$(sed -n 's/^done at \([0-9]*\.[0-9]\)[0-9]* s$/\1/p' "$tmp/gdb.out" | tr '\n' ' ')
    [ "$times" = "1.0 1.0 1.5 1.0 " ] || fail "monitor save-state and load-state: $(cat "$tmp/gdb.out")"
fi

# Refused files.
cp "$tmp/ringing.snap" "$tmp/version.snap"
printf '\143' | dd of="$tmp/version.snap" bs=1 seek=16 conv=notrunc 2>/dev/null
head -c 100000 "$tmp/ringing.snap" >"$tmp/cut.snap"
cp "$tmp/ringing.snap" "$tmp/garbled.snap"
printf '\125\252' | dd of="$tmp/garbled.snap" bs=1 seek=70000 conv=notrunc 2>/dev/null
printf 'not a snapshot\n' >"$tmp/text.snap"
cp "$IMAGE" "$tmp/other.elf"
arm-none-eabi-objcopy --change-start 4 "$tmp/other.elf" 2>/dev/null
while read -r name file other why; do
    image=$IMAGE
    [ "$other" = other ] && image=$tmp/other.elf
    check "load-state: $name" 2 "$tmp/$file: cannot $why" -- --headless --until 1ms --load-state "$tmp/$file" "$image"
done <<END
other-image ringing.snap other load the snapshot: a snapshot of another image than $tmp/other.elf
other-version version.snap same load the snapshot: a snapshot of format version 99; this board reads version 1
truncated cut.snap same load the snapshot: truncated
garbled garbled.snap same load the snapshot: garbled
not-a-snapshot text.snap same load the snapshot: not a snapshot of the virtual board
missing none.snap same read the snapshot: no such file
END
printf 'load-state text.snap\n' >"$tmp/bad.vbs"
check "load-state in a script" 2 "bad.vbs:1: $tmp/text.snap: cannot load the snapshot: not a snapshot" \
    -- --headless --script "$tmp/bad.vbs" "$IMAGE"
check "save-state's folder missing" 2 "--save-state: cannot write $tmp/no/s.snap: no writable folder" \
    -- --headless --until 1ms --save-state "$tmp/no/s.snap" "$IMAGE"

echo "state_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

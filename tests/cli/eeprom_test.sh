#!/bin/sh
# The EEPROM's file from the command line: where it is kept, what is refused,
# that what one run writes the next run reads, and that killing the board
# while it saves never leaves a torn file.
# Usage: eeprom_test.sh VBOARD IMAGE
set -u
VBOARD=$1
IMAGE=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
XDG_DATA_HOME=$tmp/data
export XDG_DATA_HOME
. "$(dirname "$0")/lib.sh"

# run NAME EXPECTED_STATUS EXPECTED_STDERR_TEXT -- vboard arguments...: a
# check of the board without a window and in strict mode.
run() {
    name=$1 status=$2 text=$3
    shift 4
    check "$name" "$status" "$text" -- --headless --strict "$@"
}

# A page write of 16 times VALUE at page PAGE (0..31) through the IIC
# registers, as the firmware's driver does it, then the write cycle's time.
page_write() {
    awk -v page="$1" -v value="$2" 'BEGIN {
        printf "write32 0x01D6000C %d\nwrite32 0x01D60004 0xF0\nwait 40us\n", 160 + int(page / 16) * 2
        printf "write32 0x01D6000C %d\nwrite32 0x01D60000 0xAF\nwait 40us\n", (page * 16) % 256
        for (i = 0; i < 16; i++) printf "write32 0x01D6000C %d\nwrite32 0x01D60000 0xAF\nwait 40us\n", value
        printf "write32 0x01D60004 0xD0\nwrite32 0x01D60000 0xAF\nwait 5ms\n"
    }'
}

# Every page of the file holds one value: no save was torn or mixed.
whole_image() {
    [ "$(wc -c <"$1")" -eq 512 ] &&
        od -An -v -tx1 -w16 "$1" | awk 'NF != 16 { bad = 1 } { for (i = 2; i <= NF; i++) if ($i != $1) bad = 1 }
                                        END { exit bad || NR != 32 }'
}

{ echo "wait 100ms"; page_write 16 0x42; } >"$tmp/write.vbs"
printf 'expect-eeprom 0x100 0x42 0x42\nexpect-eeprom 0 0xFF\n' >"$tmp/check.vbs"

# Kept in the default file, its folder created, and read back by the next run.
run "default file" 0 "" -- --script "$tmp/write.vbs" "$IMAGE"
[ -f "$tmp/data/vboard/eeprom.bin" ] || fail "no file at \$XDG_DATA_HOME/vboard/eeprom.bin"
run "default file read back" 0 "" -- --script "$tmp/check.vbs" "$IMAGE"
mkdir "$tmp/home"
(unset XDG_DATA_HOME && HOME=$tmp/home "$VBOARD" --headless --script "$tmp/write.vbs" "$IMAGE" >/dev/null 2>&1)
[ -f "$tmp/home/.local/share/vboard/eeprom.bin" ] || fail "no file at ~/.local/share/vboard/eeprom.bin"

# --eeprom: a missing file is an erased chip; the write lands in the file.
run "--eeprom missing file" 0 "" -- --eeprom "$tmp/e.bin" --script "$tmp/write.vbs" "$IMAGE"
whole_image "$tmp/e.bin" || fail "--eeprom: the file is not the chip's image"
run "--eeprom read back" 0 "" -- --eeprom "$tmp/e.bin" --script "$tmp/check.vbs" "$IMAGE"

# --eeprom-image: a copy; the file stays as it was.
cp "$tmp/e.bin" "$tmp/copy.bin"
{ echo "wait 100ms"; page_write 0 0x00; echo "expect-eeprom 0 0x00"; } >"$tmp/zero.vbs"
run "--eeprom-image" 0 "" -- --eeprom-image "$tmp/copy.bin" --script "$tmp/zero.vbs" "$IMAGE"
cmp -s "$tmp/e.bin" "$tmp/copy.bin" || fail "--eeprom-image changed its file"
run "--eeprom-image missing" 2 "--eeprom-image: $tmp/none.bin: cannot read the EEPROM image" \
    -- --eeprom-image "$tmp/none.bin" --until 1ms "$IMAGE"

# Files that are refused, and left as they are.
printf 'short' >"$tmp/short.bin"
run "--eeprom wrong size" 2 "--eeprom: $tmp/short.bin: the EEPROM image is 5 bytes, not 512" \
    -- --eeprom "$tmp/short.bin" --until 1ms "$IMAGE"
[ "$(cat "$tmp/short.bin")" = short ] || fail "the refused file was changed"
run "--eeprom-image wrong size" 2 "--eeprom-image: $tmp/short.bin: the EEPROM image is 5 bytes, not 512" \
    -- --eeprom-image "$tmp/short.bin" --until 1ms "$IMAGE"
run "--eeprom folder" 2 "--eeprom: $tmp: cannot read the EEPROM image: not a file" -- --eeprom "$tmp" --until 1ms "$IMAGE"
run "--eeprom no folder" 2 "--eeprom: $tmp/no/e.bin: cannot keep the EEPROM there: no writable folder $tmp/no" \
    -- --eeprom "$tmp/no/e.bin" --until 1ms "$IMAGE"
run "both options" 2 "excludes" -- --eeprom "$tmp/e.bin" --eeprom-image "$tmp/e.bin" --until 1ms "$IMAGE"
printf 'short' >"$tmp/data/vboard/eeprom.bin"
run "default file wrong size" 2 "$tmp/data/vboard/eeprom.bin: the EEPROM image is 5 bytes" -- --until 1ms "$IMAGE"

# A link is saved through to its target, and stays a link.
cp "$tmp/e.bin" "$tmp/real.bin"
ln -s real.bin "$tmp/link.bin"
run "--eeprom through a link" 0 "" -- --eeprom "$tmp/link.bin" --script "$tmp/zero.vbs" "$IMAGE"
{ [ -L "$tmp/link.bin" ] && [ "$(od -An -tx1 -N1 "$tmp/real.bin" | tr -d ' ')" = 00 ]; } ||
    fail "--eeprom through a link: the link was replaced or its target not saved"

# A read-only file is refused, or with --eeprom-read-only run from without a save.
cp "$tmp/e.bin" "$tmp/ro.bin"
chmod 0444 "$tmp/ro.bin"
run "--eeprom read-only file" 2 "--eeprom: $tmp/ro.bin: the EEPROM file is read-only" \
    -- --eeprom "$tmp/ro.bin" --script "$tmp/zero.vbs" "$IMAGE"
run "--eeprom-read-only" 0 "" -- --eeprom "$tmp/ro.bin" --eeprom-read-only --script "$tmp/zero.vbs" "$IMAGE"
{ cmp -s "$tmp/e.bin" "$tmp/ro.bin" && [ "$(stat -c %a "$tmp/ro.bin")" = 444 ]; } || fail "the read-only file was changed"

# One board at a time on a file, however it is named; the second is told
# which process has it.
cp "$tmp/e.bin" "$tmp/held.bin"
ln -s held.bin "$tmp/held-link.bin"
# Held at the reset vector until a debugger comes, which none does.
"$VBOARD" --headless --eeprom "$tmp/held.bin" --gdb 0 --gdb-wait --until 1s "$IMAGE" >/dev/null 2>&1 &
holder=$!
n=0
while [ ! -s "$tmp/.held.bin.lock" ] && [ $n -lt 200 ]; do
    sleep 0.05
    n=$((n + 1))
done
for name in held.bin held-link.bin; do
    run "--eeprom $name in use" 2 "$tmp/held.bin: the EEPROM file is in use by another board (process $holder)" \
        -- --eeprom "$tmp/$name" --script "$tmp/zero.vbs" "$IMAGE"
done
kill "$holder"
wait "$holder" 2>/dev/null
cmp -s "$tmp/e.bin" "$tmp/held.bin" || fail "a refused board wrote the file in use"

# A save the file-size limit stops is reported, the old file stays and the
# status says the data was lost; temporaries a killed board left behind are
# removed at the next start, and nothing else.
cp "$tmp/e.bin" "$tmp/lim.bin"
for f in .lim.bin.vboard-Ab12Cd .lim.bin.backup .other.bin.vboard-Ab12Cd; do : >"$tmp/$f"; done
( (ulimit -f 0 && "$VBOARD" --headless --eeprom "$tmp/lim.bin" --script "$tmp/zero.vbs" "$IMAGE" 2>&1; echo "status $?") |
    cat >"$tmp/lim.out")
grep -q "cannot save the EEPROM: File too large" "$tmp/lim.out" && grep -q "^status 3$" "$tmp/lim.out" ||
    { fail "a save past the file-size limit:"; sed 's/^/    /' "$tmp/lim.out"; }
cmp -s "$tmp/e.bin" "$tmp/lim.bin" || fail "the failed save changed the file"
[ "$(ls -A "$tmp" | grep -c '^\.lim\.bin\.vboard-')" -eq 0 ] || fail "stale temporaries: $(ls -A "$tmp")"
[ -e "$tmp/.lim.bin.backup" ] && [ -e "$tmp/.other.bin.vboard-Ab12Cd" ] || fail "files not of the board's naming were removed"

# expect-eeprom: its failure names the offset and the bytes found; its
# arguments are checked before the run.
printf 'expect-eeprom 0x1FE 0xFF 0x42\n' >"$tmp/differs.vbs"
run "expect-eeprom differs" 1 "differs.vbs:1: expectation failed: EEPROM bytes at 0x1FE: found FF FF, expected FF 42" \
    -- --eeprom-image "$tmp/e.bin" --script "$tmp/differs.vbs" "$IMAGE"
printf 'expect-eeprom 0x1FF 1 2\n' >"$tmp/beyond.vbs"
run "expect-eeprom beyond the chip" 2 "beyond.vbs:1: expect-eeprom: 2 bytes at offset 0x1FF go beyond the EEPROM's 512 bytes" \
    -- --eeprom-image "$tmp/e.bin" --script "$tmp/beyond.vbs" "$IMAGE"
printf 'expect-eeprom 0 256\n' >"$tmp/byte.vbs"
run "expect-eeprom not a byte" 2 "byte.vbs:1: expect-eeprom: '256' is not a byte" \
    -- --eeprom-image "$tmp/e.bin" --script "$tmp/byte.vbs" "$IMAGE"

# Killed at any moment while it saves page after page, the board leaves the
# old or the new whole image behind, never a torn one. Each run first saves
# page 0 with a value of its own, which no earlier run left there and no later
# page write of it changes: seen in the file, the run has saved at least once.
{
    n=0
    while [ $n -lt 400 ]; do
        page_write $((1 + n % 31)) $((n % 200))
        n=$((n + 1))
    done
} >"$tmp/pages.vbs"
# A process that has ended (a zombie until it is waited for) is not running.
running() {
    state=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${state#Z}" = "$state" ]
}
saved() { [ "$(od -An -tu1 -N1 "$tmp/kill.bin" | tr -d ' ')" = "$mark" ]; }
cp "$tmp/e.bin" "$tmp/kill.bin"
attempt=0
# After its first save, each kill comes a delay later, spread over the later
# saves, the same ones every run.
for delay in 0 0.025 0.05 0.075 0.1 0.125 0.15 0.175 0.2 0.225; do
    mark=$((200 + attempt))
    attempt=$((attempt + 1))
    { echo "wait 100ms"; page_write 0 $mark; cat "$tmp/pages.vbs"; } >"$tmp/run.vbs"
    "$VBOARD" --headless --eeprom "$tmp/kill.bin" --script "$tmp/run.vbs" "$IMAGE" >/dev/null 2>&1 &
    pid=$!
    while ! saved && running "$pid"; do sleep 0.005; done
    saved || fail "run $attempt ended without saving the EEPROM"
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    whole_image "$tmp/kill.bin" ||
        { fail "killed $delay s after its first save: a torn EEPROM file"; od -An -tx1 "$tmp/kill.bin" | head; }
done
# ... and the next run starts from it.
expected=$(od -An -v -tx1 "$tmp/kill.bin" | awk '{ for (i = 1; i <= NF; i++) printf " 0x%s", $i }')
echo "expect-eeprom 0$expected" >"$tmp/same.vbs"
run "the next run reads the file" 0 "" -- --eeprom "$tmp/kill.bin" --script "$tmp/same.vbs" "$IMAGE"

[ "$failed" -eq 0 ]

#!/bin/sh
# The files a run writes (--screenshot, a script's screenshot, --audio-out,
# --vcd, --trace-file): written through symbolic links, never in place of
# something that is not a file, left as they were by a run refused at start,
# a failed write reported in the exit status, and completed when the run is
# stopped by a signal.
# Usage: outputs_test.sh VBOARD IMAGE
set -u
VBOARD=$1
IMAGE=$2
tmp=$(mktemp -d)
pids=""
trap 'for p in $pids; do kill $p 2>/dev/null; done; rm -rf "$tmp"' EXIT
XDG_DATA_HOME=$tmp/data
export XDG_DATA_HOME
. "$(dirname "$0")/lib.sh"

is_png() { [ "$(od -An -c -j1 -N3 "$1" 2>/dev/null | tr -d ' ')" = PNG ]; }

# Screenshots through a link land in its target, the link stays; a path that
# is not a regular file is refused, and stays as it was.
printf 'old' >"$tmp/real.png"
ln -s real.png "$tmp/link.png"
printf 'old' >"$tmp/real2.png"
ln -s "$tmp/real2.png" "$tmp/link2.png"
mkfifo "$tmp/fifo.png"
printf 'wait 1ms\nscreenshot link2.png\n' >"$tmp/link.vbs"
printf 'wait 1ms\nscreenshot fifo.png\n' >"$tmp/fifo.vbs"
check "--screenshot through a link" 0 "" -- --headless --until 1ms --screenshot "$tmp/link.png" "$IMAGE"
check "screenshot through a link" 0 "" -- --headless --script "$tmp/link.vbs" "$IMAGE"
for name in link link2; do
    { [ -L "$tmp/$name.png" ] && is_png "$tmp/$name.png"; } || fail "$name.png: the link was replaced or its target not written"
done
check "--screenshot to a pipe" 2 "--screenshot: cannot write $tmp/fifo.png: not a regular file" \
    -- --headless --until 1ms --screenshot "$tmp/fifo.png" "$IMAGE"
check "screenshot to a pipe" 2 "fifo.vbs:2: screenshot: cannot write $tmp/fifo.png: not a regular file" \
    -- --headless --script "$tmp/fifo.vbs" "$IMAGE"
[ -p "$tmp/fifo.png" ] || fail "the pipe was replaced"

# Each refused before the run: a bad image, a bad trace, a taken port, an
# output that could not be written at the end. The outputs given with it
# keep what they held.
"$VBOARD" --headless --eeprom "$tmp/gdb.bin" --gdb 0 --gdb-wait --until 1s "$IMAGE" >/dev/null 2>"$tmp/gdb.err" </dev/null &
pids="$pids $!"
port=$(gdb_port $! "$tmp/gdb.err")
printf 'not an elf file' >"$tmp/bad.elf"
while IFS='|' read -r name text args; do
    for f in out.wav w.vcd t.txt; do printf 'keep' >"$tmp/$f"; done
    # shellcheck disable=SC2086
    check "$name" 2 "$text" -- --headless --until 10ms --audio-out "$tmp/out.wav" --vcd "$tmp/w.vcd" \
        --trace-file "$tmp/t.txt" $args
    for f in out.wav w.vcd t.txt; do
        [ "$(cat "$tmp/$f")" = keep ] || fail "$name: $f was changed"
    done
done <<EOF2
a bad image|$tmp/bad.elf: not an ELF file|--trace io $tmp/bad.elf
a bad trace|--trace: unknown trace 'bogus'|--trace io,bogus $IMAGE
a taken port|cannot listen on 127.0.0.1:$port: it is taken|--trace io --gdb $port $IMAGE
a screenshot into a folder|--screenshot: cannot write $tmp: it is a folder|--trace io --screenshot $tmp $IMAGE
EOF2

# A write that fails on any output is reported, and the status says so.
while read -r option file; do
    check "$option to a full device" 3 "$option: $file: could not write all of it" \
        -- --headless --until 200ms --trace io $option "$file" "$IMAGE"
done <<EOF2
--audio-out /dev/full
--vcd /dev/full
--trace-file /dev/full
EOF2

# Stopped by a signal, a run without a time limit completes every output:
# the sound file's header gives its length, the dump ends on a whole line,
# the screenshot is written.
for signal in INT:130 TERM:143; do
    want=${signal#*:}
    signal=${signal%:*}
    rm -f "$tmp/s.wav" "$tmp/s.vcd" "$tmp/s.png"
    # A background job starts with SIGINT ignored; a terminal's Ctrl-C is not.
    env --default-signal=INT "$VBOARD" --headless --audio-out "$tmp/s.wav" --vcd "$tmp/s.vcd" \
        --screenshot "$tmp/s.png" "$IMAGE" >/dev/null 2>"$tmp/err" </dev/null &
    pid=$!
    pids="$pids $pid"
    # Until the sound file holds a second of sound (or 30 s have passed).
    n=0
    while [ "$(wc -c 2>/dev/null <"$tmp/s.wav" || echo 0)" -lt 125080 ] && [ $n -lt 600 ]; do
        sleep 0.05
        n=$((n + 1))
    done
    kill -$signal $pid
    wait $pid
    status=$?
    [ $status -eq $want ] || fail "SIG$signal: status $status, not $want: $(cat "$tmp/err")"
    size=$(wc -c <"$tmp/s.wav")
    riff=$(od -An -tu4 -j4 -N4 "$tmp/s.wav" | tr -d ' ')
    data=$(od -An -tu4 -j76 -N4 "$tmp/s.wav" | tr -d ' ')
    { [ "$riff" -eq $((size - 8)) ] && [ "$data" -eq $((size - 80)) ]; } ||
        fail "SIG$signal: the sound file's header gives RIFF $riff, data $data for $size bytes"
    [ "$(tail -c 1 "$tmp/s.vcd" | od -An -c | tr -d ' ')" = '\n' ] || fail "SIG$signal: the dump is cut"
    is_png "$tmp/s.png" || fail "SIG$signal: no screenshot"
done

# A second SIGINT ends at once a board that cannot complete its outputs: here
# its trace goes into a pipe that nobody reads, and its writes wait for ever.
mkfifo "$tmp/t.fifo"
sleep 60 <"$tmp/t.fifo" &
reader=$!
pids="$pids $reader"
env --default-signal=INT "$VBOARD" --headless --trace io --trace-file "$tmp/t.fifo" "$IMAGE" >/dev/null 2>&1 </dev/null &
pid=$!
pids="$pids $pid"
sleep 0.5
kill -INT $pid
sleep 0.2
kill -INT $pid
n=0
while kill -0 $pid 2>/dev/null && [ $n -lt 100 ]; do
    sleep 0.05
    n=$((n + 1))
done
if kill -0 $pid 2>/dev/null; then
    fail "a second SIGINT did not end the board"
else
    wait $pid
    status=$?
    [ $status -eq 130 ] || fail "a second SIGINT: status $status, not 130"
fi
kill $reader 2>/dev/null

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

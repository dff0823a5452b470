#!/bin/bash
# gdb-multiarch against the board, as a developer uses it: a breakpoint on a
# firmware function, a variable, a step over a register write, watchpoints on
# a variable and on a device register that a script's input makes the
# firmware write, monitor commands, and a detach that leaves the board
# running to its time limit. Then a port that is taken, and a client that
# sends garbage and drops the connection.
# Usage: gdb_test.sh VBOARD IMAGE
set -u
VBOARD=$1
IMAGE=$2
command -v gdb-multiarch >/dev/null || { echo "gdb-multiarch is not installed (scripts/bootstrap installs it)"; exit 77; }
tmp=$(mktemp -d)
# Runs without --eeprom keep the EEPROM in the default file: here, not the user's.
XDG_DATA_HOME=$tmp/data
export XDG_DATA_HOME
pids=""
trap 'for p in $pids; do kill $p 2>/dev/null; done; rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
# The test exits with $failed: a count could wrap to 0 or read as a skip.
fail() { echo "FAIL: $*"; failed=1; }

# Starts vboard in the background with --gdb 0; sets PORT and PID.
start() {
    rm -f "$tmp/err"
    "$VBOARD" --headless --gdb 0 "$@" "$IMAGE" >"$tmp/out" 2>"$tmp/err" </dev/null &
    PID=$!
    pids="$pids $PID"
    PORT=$(gdb_port "$PID" "$tmp/err")
    [ -n "$PORT" ] || fail "vboard ended without a port: $(cat "$tmp/err")"
}

# A key once the start-up sound is over, then a stray EINT0 that the
# fatal-trap handler reports after the debugger has gone.
cat >"$tmp/key.vbs" <<'SCRIPT'
wait 3500ms
tap 5
wait 500ms
write32 0x01E0000C 0x00EDFFFF
pin PG0 low
wait 100ms
SCRIPT

start --gdb-wait --until 5s --script "$tmp/key.vbs"
timeout 60 gdb-multiarch -q -nx -batch \
    -ex "set pagination off" \
    -ex "target remote :$PORT" \
    -ex "break sys_init" \
    -ex "continue" \
    -ex "monitor profile start" \
    -ex "print estado" \
    -ex "x/wx 0x01D30000" \
    -ex "next" \
    -ex "x/wx 0x01D30000" \
    -ex "delete" \
    -ex "rwatch estado" \
    -ex "continue" \
    -ex "delete" \
    -ex "watch estado if estado == 3" \
    -ex "continue" \
    -ex "monitor time" \
    -ex "monitor irq" \
    -ex "info registers cpsr" \
    -ex "monitor profile stop $tmp/profile.txt" \
    -ex "delete" \
    -ex "detach" \
    "$IMAGE" >"$tmp/gdb" 2>&1
for want in "Breakpoint 1, sys_init ()" "\$1 = 0 '" "0x1d30000:	0x00008021" "0x1d30000:	0x00000000" \
    "Hardware read watchpoint 2: estado" "Hardware watchpoint 3: estado" "New value = 3 '\\003'" \
    "in isr_keypad ()" "unmasked:   EINT1" "cpsr " "[Inferior 1 (Remote target) detached]"; do
    grep -qF -- "$want" "$tmp/gdb" || fail "gdb output lacks '$want'"
done
# The profile from sys_init to the key holds the keypad's handler on an interrupt's frame.
grep -qF "profile written to $tmp/profile.txt" "$tmp/gdb" && grep -q ";\[irq\];isr_keypad [0-9]*$" "$tmp/profile.txt.folded" ||
    fail "no profile with the keypad's handler"
# The keypad's handler wrote 3 when the key went down, at 3.5 s of virtual time.
grep -qE '^3\.5[0-9]* s \(' "$tmp/gdb" || fail "monitor time is not the key's"
wait $PID
status=$?
[ $status -eq 0 ] || fail "vboard exited with $status after the detach"
grep -qF "Fatal error EINT0" "$tmp/out" || fail "the board did not run on after the detach"
[ $failed -eq 0 ] || { echo "--- gdb:"; cat "$tmp/gdb"; echo "--- vboard:"; cat "$tmp/err"; }

# The board driven from the monitor, then a kill, which ends the run as its
# end would: the sound file gets its final header and the screenshot is saved.
start --gdb-wait --until 10s --audio-out "$tmp/kill.wav" --screenshot "$tmp/kill.png"
timeout 60 gdb-multiarch -q -nx -batch -ex "target remote :$PORT" -ex "break sys_init" -ex "continue" \
    -ex "monitor wait 250ms" -ex "monitor screenshot $tmp/monitor.png" -ex "kill" "$IMAGE" >"$tmp/gdb" 2>&1
wait $PID
status=$?
[ $status -eq 0 ] || fail "vboard exited with $status after a kill"
[ -s "$tmp/kill.png" ] || fail "no screenshot after a kill"
# The script language's commands from the monitor.
grep -qE "^done at 0\.25[0-9]* s" "$tmp/gdb" || fail "monitor wait: $(cat "$tmp/gdb")"
[ -s "$tmp/monitor.png" ] || fail "no screenshot from the monitor"
wav_size=$(stat -c %s "$tmp/kill.wav" 2>/dev/null || echo 0)
riff_size=$(od -An -tu4 -j4 -N4 "$tmp/kill.wav" 2>/dev/null | tr -d ' ')
data_size=$(od -An -tu4 -j76 -N4 "$tmp/kill.wav" 2>/dev/null | tr -d ' ')
[ "${riff_size:-0}" -eq $((wav_size - 8)) ] && [ "${data_size:-0}" -eq $((wav_size - 80)) ] ||
    fail "the sound file's header after a kill: RIFF $riff_size, data $data_size, file $wav_size"

# A port that is taken is refused with a message.
start --gdb-wait --until 1s
"$VBOARD" --headless --eeprom "$tmp/second.bin" --gdb "$PORT" --until 1s "$IMAGE" >/dev/null 2>"$tmp/err2"
status=$?
[ $status -eq 2 ] || fail "a taken port gave status $status"
grep -qF "cannot listen on 127.0.0.1:$PORT: it is taken" "$tmp/err2" || fail "taken port: $(cat "$tmp/err2")"
kill $PID 2>/dev/null
wait $PID 2>/dev/null

# Garbage, a bad checksum, a malformed packet and a dropped connection: the board runs on.
start --gdb-wait --until 1s
exec 3<>/dev/tcp/127.0.0.1/"$PORT"
printf 'junk$g#00$mzz#61$?#3f' >&3
reply=$(timeout 5 head -c 12 <&3)
exec 3>&-
[ "$reply" = '-+$E01#a6+$S' ] || fail "garbage got '$reply'"
wait $PID
status=$?
[ $status -eq 0 ] || fail "vboard exited with $status after a dropped connection"

# A second debugger while one is attached is told so at once, on its own
# connection; the first one keeps the board.
start --gdb-wait --until 1s
exec 3<>/dev/tcp/127.0.0.1/"$PORT"
exec 4<>/dev/tcp/127.0.0.1/"$PORT"
reply=$(timeout 5 cat <&4)
exec 4>&-
printf '$?#3f' >&3
first=$(timeout 5 head -c 2 <&3)
exec 3>&-
case "$reply" in
*"another debugger is attached"*) ;;
*) fail "a second debugger got '$reply'" ;;
esac
[ "$first" = '+$' ] || fail "the first debugger got '$first' after the second one came"
wait $PID

exit $failed

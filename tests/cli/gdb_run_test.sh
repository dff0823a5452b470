#!/bin/bash
# A debugger changes nothing the firmware does. Each row runs the phone's life
# (boot, a key, paint mode with its calibration and a stroke) from a script
# under gdb-multiarch in batch mode with that row's breakpoints, watchpoints,
# steps, finishes and continues, detaches, and lets the board run to the end;
# the console, the panel, the sound and the EEPROM must then be byte for byte
# those of the same run without a debugger, and gdb must have stopped where
# the row says.
# Usage: gdb_run_test.sh VBOARD IMAGE ERASED_EEPROM
set -u
VBOARD=$1
IMAGE=$2
ERASED=$3
command -v gdb-multiarch >/dev/null || { echo "gdb-multiarch is not installed (scripts/bootstrap installs it)"; exit 77; }
tmp=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The phone's life: boot, two keys, paint mode with its calibration and a stroke.
cp "$(dirname "$0")/phone_life.vbs" "$tmp/life.vbs"

# run NAME [vboard options]: the life into $tmp/NAME.{out,png,wav,eeprom}.
run() {
    local name=$1
    shift
    cp "$ERASED" "$tmp/$name.eeprom"
    "$VBOARD" --headless --until 11s --script "$tmp/life.vbs" --screenshot "$tmp/$name.png" \
        --audio-out "$tmp/$name.wav" --eeprom "$tmp/$name.eeprom" "$@" "$IMAGE" >"$tmp/$name.out" 2>"$tmp/$name.err" </dev/null
}

run plain || fail "the run without a debugger failed: $(cat "$tmp/plain.err")"
grep -qF "Pintando" "$tmp/plain.out" || fail "the life did not reach paint mode: $(cat "$tmp/plain.out")"

# name | what gdb's output must hold | gdb commands, separated by ';'. Every
# row ends with a delete and a detach, after which the board runs on alone
# (unless its last continue ran to the end).
rows=$(cat <<'ROWS'
sys_init|Breakpoint 1, sys_init ()|break sys_init;continue;next;next
delay|Breakpoint 1, (anonymous namespace)::delay_loop|break '(anonymous namespace)::delay_loop';continue;continue;continue;continue
key handler|Breakpoint 1, isr_keypad ()|break isr_keypad;continue;continue
key display, not reached before the end|Breakpoint 1 at|break muestraTeclaPulsada;continue
hardware breakpoint, not reached before the end|Hardware assisted breakpoint 1 at|hbreak muestraTeclaPulsada;continue
rtc tick|Breakpoint 1, tick ()|break tick;continue;continue;continue
paint|Breakpoint 2, ts_paint (|break main;continue;break ts_paint;continue;continue;continue
step, next and finish across a delay|timers_init () at common/source/timers.cpp:92|break timers.cpp:90;continue;step;next;next;finish;next;step;finish
next over the start-up sound, interrupts inside|main () at common/source/main.cpp:151|break home;continue;next;next;next;next;next;next
stepi across the tick interrupt|Breakpoint 1, tick ()|monitor wait 585930us;break tick;stepi 400;stepi 400
step out of the tick interrupt|45	    estado = 4;|break tick;continue;delete;next;next;stepi;stepi
finish across interrupts|(anonymous namespace)::iis_transfer (mode=|break '(anonymous namespace)::iis_run';continue;finish;next
delete and continue|Breakpoint 1, tick ()|break tick;continue;continue;delete;continue
finish out of ts_on, then another breakpoint|Breakpoint 2, tick ()|break ts_on;continue;finish;break tick;continue;continue
watchpoint|Hardware watchpoint 1: estado|watch estado;continue;continue;continue
read and access watchpoints|Hardware access (read/write) watchpoint 2: estado|rwatch estado;continue;continue;delete;awatch estado;continue;continue
watchpoint on a device register|Hardware watchpoint 1: *(unsigned int *)0x01D2000C|watch *(unsigned int *)0x01D2000C;continue;continue
a condition that never holds, tested at every delay|Breakpoint 1 at|break '(anonymous namespace)::delay_loop' if count == 1;continue
tbreak, until and advance|Temporary breakpoint 1, tick ()|tbreak tick;continue;until;until;advance main.cpp:144
ROWS
)

n=0
while IFS='|' read -r name want commands; do
    n=$((n + 1))
    args=()
    IFS=';' read -ra cmds <<<"$commands"
    for c in "${cmds[@]}"; do args+=(-ex "$c"); done
    run "row$n" --gdb 0 --gdb-wait &
    pid=$!
    port=""
    while kill -0 $pid 2>/dev/null && [ -z "$port" ]; do
        port=$(sed -n 's/^vboard: gdb: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$tmp/row$n.err" 2>/dev/null)
        [ -n "$port" ] || sleep 0.05
    done
    timeout 30 gdb-multiarch -q -nx -batch -ex "set pagination off" -ex "target remote :$port" "${args[@]}" \
        -ex "delete" -ex "detach" "$IMAGE" >"$tmp/row$n.gdb" 2>&1
    wait $pid
    status=$?
    pid=""
    problems=""
    [ $status -eq 0 ] || problems+=" exit status $status;"
    grep -qF -- "$want" "$tmp/row$n.gdb" || problems+=" gdb's output lacks '$want';"
    for what in out png wav eeprom; do
        cmp -s "$tmp/plain.$what" "$tmp/row$n.$what" || problems+=" the $what differs;"
    done
    if [ -n "$problems" ]; then
        fail "$name:$problems"
        echo "--- console:"
        cat "$tmp/row$n.out"
        echo "--- gdb:"
        cat "$tmp/row$n.gdb"
        echo "--- vboard:"
        cat "$tmp/row$n.err"
    fi
done <<<"$rows"

exit $failed

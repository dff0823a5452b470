#!/bin/bash
# Running backwards under gdb-multiarch. Each row runs the phone's life (boot,
# two keys, paint mode with a stroke) from a script with that row's reverse
# commands, detaches, and lets the board run to the end: gdb must have
# stopped where the row says, and the console, the panel, the sound and the EEPROM must
# then be byte for byte those of the same run without a debugger, though the
# board went back and came forward again through the script's inputs.
# Usage: gdb_reverse_test.sh VBOARD IMAGE ERASED_EEPROM
set -u
VBOARD=$1
IMAGE=$2
ERASED=$3
command -v gdb-multiarch >/dev/null || { echo "gdb-multiarch is not installed (scripts/bootstrap installs it)"; exit 77; }
tmp=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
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

# name | what gdb's output must hold | gdb commands, separated by ';'. The
# registers between "@forward" and "@back" marks must equal those between
# "@again" and "@end" where a row has them.
rows=$(cat <<'ROWS'
back from a tick to the key's write, its handler on the stack|#0  0x[0-9a-f]* in isr_keypad () at common/source/teclado.cpp:84|watch estado;continue;continue;continue;reverse-continue;reverse-continue;bt 1
reverse-stepi gives the registers of one instruction earlier|Breakpoint 1, tick ()|break tick;continue;continue;stepi 3;echo @forward\n;info registers;echo @back\n;stepi 4;reverse-stepi 4;echo @again\n;info registers;echo @end\n
reverse-next back over a call with interrupts inside|#0  (anonymous namespace)::home () at common/source/main.cpp:43|break home;continue;delete;next;next;next;reverse-next;reverse-next;frame
reverse-finish to the call|sys_init () at common/source/system.cpp:52|tbreak timers_init;continue;next;next;reverse-finish
back to the start of the history|No more reverse-execution history.|break sys_init;continue;delete;reverse-continue
back over the calibration's lines, which are not printed twice|No more reverse-execution history.|break ts_paint;continue;delete;reverse-continue
no input behind the present|inputs come only at the present|monitor wait 100ms;reverse-stepi;monitor press 5
ROWS
)

n=0
while IFS='|' read -r name want commands; do
    n=$((n + 1))
    args=()
    IFS=';' read -ra cmds <<<"$commands"
    for c in "${cmds[@]}"; do args+=(-ex "$c"); done
    # Snapshots closer than by default: a reverse-continue goes through many.
    run "row$n" --gdb 0 --gdb-wait --gdb-history-every 250ms &
    pid=$!
    port=""
    while kill -0 $pid 2>/dev/null && [ -z "$port" ]; do
        port=$(sed -n 's/^vboard: gdb: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$tmp/row$n.err" 2>/dev/null)
        [ -n "$port" ] || sleep 0.05
    done
    timeout 60 gdb-multiarch -q -nx -batch -ex "set pagination off" -ex "target remote :$port" "${args[@]}" \
        -ex "delete" -ex "detach" "$IMAGE" >"$tmp/row$n.gdb" 2>&1
    wait $pid
    status=$?
    pid=""
    problems=""
    [ $status -eq 0 ] || problems+=" exit status $status;"
    grep -q -- "$want" "$tmp/row$n.gdb" || problems+=" gdb's output lacks '$want';"
    if grep -q "^@forward" "$tmp/row$n.gdb"; then
        sed -n '/^@forward/,/^@back/p' "$tmp/row$n.gdb" | sed '1d;$d' >"$tmp/row$n.forward"
        sed -n '/^@again/,/^@end/p' "$tmp/row$n.gdb" | sed '1d;$d' >"$tmp/row$n.again"
        [ -s "$tmp/row$n.forward" ] && cmp -s "$tmp/row$n.forward" "$tmp/row$n.again" ||
            problems+=" the registers after going back differ from those on the way forward;"
    fi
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

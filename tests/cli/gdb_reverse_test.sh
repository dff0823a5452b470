#!/bin/bash
# Running backwards changes nothing the firmware does: the rows go back with
# reverse-stepi, -next, -finish and -continue, though the board then comes
# forward again through the script's inputs (see gdb_life.sh).
# Usage: gdb_reverse_test.sh VBOARD IMAGE ERASED_EEPROM
set -u
VBOARD=$1
IMAGE=$2
ERASED=$3
source "$(dirname "$0")/gdb_life.sh"

# Registers printed between "@forward" and "@back" must equal those between
# "@again" and "@end" where a row has them.
row_checks() {
    local n=$1
    grep -q "^@forward" "$tmp/row$n.gdb" || return 0
    sed -n '/^@forward/,/^@back/p' "$tmp/row$n.gdb" | sed '1d;$d' >"$tmp/row$n.forward"
    sed -n '/^@again/,/^@end/p' "$tmp/row$n.gdb" | sed '1d;$d' >"$tmp/row$n.again"
    [ -s "$tmp/row$n.forward" ] && cmp -s "$tmp/row$n.forward" "$tmp/row$n.again" ||
        problems+=" the registers after going back differ from those on the way forward;"
}

# name | what gdb's output must hold (a pattern) | gdb commands. Snapshots
# closer than by default: a reverse-continue goes through many.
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

run_rows -G 60 --gdb-history-every 250ms <<<"$rows"
exit $failed

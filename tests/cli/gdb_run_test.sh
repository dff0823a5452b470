#!/bin/bash
# A debugger changes nothing the firmware does: the rows set breakpoints and
# watchpoints, step, finish and continue (see gdb_life.sh).
# Usage: gdb_run_test.sh VBOARD IMAGE ERASED_EEPROM
set -u
VBOARD=$1
IMAGE=$2
ERASED=$3
source "$(dirname "$0")/gdb_life.sh"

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

run_rows -F 30 <<<"$rows"
exit $failed

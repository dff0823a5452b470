#!/bin/sh
# The command line as a user meets it: exit statuses, and the messages for
# wrong images and bad script lines, which must name the file and line.
# Usage: cli_test.sh VBOARD IMAGE
set -u
VBOARD=$1
IMAGE=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Runs without --eeprom keep the EEPROM in the default file: here, not the user's.
XDG_DATA_HOME=$tmp/data
export XDG_DATA_HOME
. "$(dirname "$0")/lib.sh"

script() { printf '%b' "$2" >"$tmp/$1"; }

check "boots and stops" 0 "" -- --headless --until 2s "$IMAGE"
check "a short soak" 0 "0 fatal traps; 0 board reports; 0 bytes written outside" -- --strict --soak 3 --until 120s "$IMAGE"
check "soak without a time" 2 "--soak needs --until" -- --soak 3 "$IMAGE"
# A seed that is not one would run as some other seed.
for seed in -1 18446744073709551616 12abc ""; do
    check "soak seed '$seed'" 2 "--soak: '$seed' is not a seed (a whole number from 0 to 18446744073709551615)" \
        -- --soak "$seed" --until 1s "$IMAGE"
done
check "missing image" 2 "$tmp/none.elf: cannot open" -- --until 1s "$tmp/none.elf"
printf 'not an elf file' >"$tmp/text.elf"
check "not ELF" 2 "$tmp/text.elf: not an ELF file" -- --until 1s "$tmp/text.elf"
head -c 40 "$IMAGE" >"$tmp/cut.elf"
check "truncated ELF" 2 "$tmp/cut.elf: truncated" -- --until 1s "$tmp/cut.elf"
cp /bin/true "$tmp/host.elf"
check "host executable" 2 "$tmp/host.elf: not a 32-bit ELF file" -- --until 1s "$tmp/host.elf"
# An ARM image linked where the board has no SDRAM.
cp "$IMAGE" "$tmp/moved.elf"
arm-none-eabi-objcopy --change-addresses=0x10000000 "$tmp/moved.elf" 2>/dev/null
check "segment outside SDRAM" 2 "lies outside SDRAM" -- --until 1s "$tmp/moved.elf"
check "bad --until" 2 "--until: bad time 'soon'" -- --until soon "$IMAGE"
# Times beyond the 64-bit cycle count, or deadlines that would wrap it, are
# refused before the board starts rather than ending the run at once.
check "--until too long" 2 "--until: time '300000000000s' is too long" -- --until 300000000000s "$IMAGE"
script long.vbs 'wait 1ms\nwait 288230376151.7s\n'
check "wait that wraps the clock" 2 "long.vbs:2: wait: time '288230376151.7s' is too long" -- --script "$tmp/long.vbs" "$IMAGE"
script sum.vbs 'wait 600000000s\nexpect-console "x" within 300000000s\ntap 1 for 200000000s\n'
check "script times add up too long" 2 "sum.vbs:3: tap: the script's times add up to more than 1000000000 s" \
    -- --script "$tmp/sum.vbs" "$IMAGE"
script offscreen.vbs 'touch 0 0\nuntouch\ntap-screen 320 10\n'
check "touch off the screen" 2 "offscreen.vbs:3: tap-screen: (320, 10) is off the screen (columns 0..319, rows 0..239)" \
    -- --script "$tmp/offscreen.vbs" "$IMAGE"
script offscreen2.vbs 'move 5 240\n'
check "move off the screen" 2 "offscreen2.vbs:1: move: (5, 240) is off the screen" -- --script "$tmp/offscreen2.vbs" "$IMAGE"
script untouch.vbs 'untouch 1\n'
check "untouch takes nothing" 2 "untouch.vbs:1: untouch: usage: untouch" -- --script "$tmp/untouch.vbs" "$IMAGE"
check "bad --rtc" 2 "--rtc: bad date and time '2013-02-30 00:00:00'" -- --rtc "2013-02-30 00:00:00" "$IMAGE"
# Read before the image has run: start-up sets its own date.
script rtc.vbs 'expect32 0x01D70088 0x24\nexpect32 0x01D70084 0x02\nexpect32 0x01D7007C 0x29\nexpect32 0x01D70078 0x23\n'
check "--rtc sets the calendar" 0 "" -- --rtc "2024-02-29 23:59:59" --script "$tmp/rtc.vbs" "$IMAGE"
check "window options without the window" 2 "--record needs the window" \
    -- --headless --record "$tmp/session.vbs" --until 1ms "$IMAGE"
check "bad --console" 2 "--console: bad line setting '115200,8X1'" -- --console 115200,8X1 --until 1ms "$IMAGE"
check "--console rate out of range" 2 "--console: bad line setting '10,8N1'" -- --console 10,8N1 --until 1ms "$IMAGE"
# The firmware's 115200 8N1 reaches a terminal set to 57600 garbled, and is reported.
script garble.vbs 'wait 100ms\nwrite32 0x01D00020 0x41\nwait 1ms\n'
check "--console sets the terminal" 0 "the console terminal at 57600 8E1" -- --console 57600,8E1 --script "$tmp/garble.vbs" "$IMAGE"
check "image is a folder" 2 "$tmp: cannot open the image file: not a file" -- --until 1s "$tmp"
check "script is a folder" 2 "$tmp: cannot open the script file: not a file" -- --script "$tmp" "$IMAGE"
check "screenshot folder missing" 2 "--screenshot: cannot write $tmp/no/x.png: no writable folder" \
    -- --until 1ms --screenshot "$tmp/no/x.png" "$IMAGE"
script shot.vbs 'wait 1ms\nscreenshot no/such/folder/x.png\n'
check "screenshot in a script fails at its line" 2 "shot.vbs:2: $tmp/no/such/folder/x.png: cannot write the picture" \
    -- --script "$tmp/shot.vbs" "$IMAGE"
# A PNG header that claims 65535x65535 pixels (8-bit grey), then an empty
# IDAT chunk: refused for its size before its 4 GB of pixels are allocated.
printf '\211PNG\r\n\032\n\000\000\000\rIHDR\000\000\377\377\000\000\377\377\010\000\000\000\000\223\156\206\214' >"$tmp/huge.png"
printf '\000\000\000\000IDAT\065\257\006\036' >>"$tmp/huge.png"
script huge.vbs 'expect-screen huge.png\n'
check "expect-screen of a picture too big" 2 "huge.vbs:1: $tmp/huge.png: the picture is 65535x65535 pixels, not 320x240" \
    -- --script "$tmp/huge.vbs" "$IMAGE"
mkfifo "$tmp/fifo.png"
script fifo.vbs 'expect-screen fifo.png\n'
check "expect-screen of a pipe" 2 "fifo.vbs:1: $tmp/fifo.png: cannot read the picture: not a file" -- --script "$tmp/fifo.vbs" "$IMAGE"
check "missing script" 2 "$tmp/none.vbs: cannot open" -- --script "$tmp/none.vbs" "$IMAGE"

script unknown.vbs 'wait 1ms\n\n  frobnicate 3\n'
check "unknown command" 2 "unknown.vbs:3: unknown command 'frobnicate'" -- --script "$tmp/unknown.vbs" "$IMAGE"
script badtime.vbs '# comment\nwait 10 parsecs\n'
check "bad arguments" 2 "badtime.vbs:2: wait: usage: wait TIME" -- --script "$tmp/badtime.vbs" "$IMAGE"
script badpin.vbs 'pin PA12 low\n'
check "bad pin" 2 "badpin.vbs:1: pin: port A has no pin '12'" -- --script "$tmp/badpin.vbs" "$IMAGE"
script badstr.vbs 'expect-console "abc\n'
check "unterminated string" 2 "badstr.vbs:1: unterminated string" -- --script "$tmp/badstr.vbs" "$IMAGE"
script badnum.vbs 'read32 0x1G\n'
check "bad number" 2 "badnum.vbs:1: read32: bad number '0x1G'" -- --script "$tmp/badnum.vbs" "$IMAGE"

# Inputs that were once taken for something else.
script short.vbs 'wait 1ms\n'
check "empty --until" 2 "--until: bad time ''" -- --until "" --script "$tmp/short.vbs" "$IMAGE"
check "empty --screenshot" 2 "--screenshot: no file name" -- --until 1ms --screenshot "" "$IMAGE"
script hexpin.vbs 'pin PG0x1 low\n'
check "pin number in hex" 2 "hexpin.vbs:1: pin: port G has no pin '0x1'" -- --script "$tmp/hexpin.vbs" "$IMAGE"
script octal.vbs 'send "a\\777"\n'
check "octal escape beyond a byte" 2 "octal.vbs:1: escape \\777 is more than a byte" -- --script "$tmp/octal.vbs" "$IMAGE"
# Where the board has nothing, any access is a data abort: refused before the run.
while read -r command address bytes rest; do
    script nothing.vbs "wait 1ms\n$command $address $rest\n"
    check "$command $address" 2 "nothing.vbs:2: $command: nothing at $bytes: on the board this access is a data abort" \
        -- --script "$tmp/nothing.vbs" "$IMAGE"
done <<EOF
read32 0x08000000 0x08000000..0x08000003
expect32 0x00001000 0x00001000..0x00001003 0
read32 0xFFFFFFFC 0xFFFFFFFC..0xFFFFFFFF
expect32 0x0C7FFFFE 0x0C7FFFFE..0x0C800001 0
write32 0x20000000 0x20000000..0x20000003 1
EOF
script rom.vbs 'write32 0x00000100 0\n'
check "write to ROM" 2 "rom.vbs:1: write32: 0x00000100 is in the monitor ROM: on the board this write is a data abort" \
    -- --script "$tmp/rom.vbs" "$IMAGE"
script read.vbs 'wait 100ms\nread32 0x01E0000C\nexpect32 0x01E00000 0x1\nexpect32 0x01E0000C 0x02000000 mask 0xFF000000\n'
# The mask's value is the firmware's to choose: the line's shape is the board's.
check "read32 prints" 0 "0x01E0000C = 0x" -- --script "$tmp/read.vbs" "$IMAGE"
grep -qxE '0x01E0000C = 0x[0-9A-F]{8}' "$tmp/err" || { failed=$((failed + 1)); echo "FAIL read32 prints no address = 8 hex digits line"; }
script fail.vbs 'wait 10ms\nexpect32 0x01E00000 0x7\nwait 1s\n'
check "failed expectation" 1 "fail.vbs:2: expectation failed: 0x01E00000 reads 0x00000001, expected 0x00000007" \
    -- --script "$tmp/fail.vbs" "$IMAGE"
script led.vbs 'wait 10ms\nexpect-led right on\n'
check "failed led" 1 "led.vbs:2: expectation failed: right LED is off" -- --script "$tmp/led.vbs" "$IMAGE"
script console.vbs 'expect-console "hello" within 20ms\n'
check "missing console text" 1 "console.vbs:1: expectation failed: console did not show \"hello\" within" \
    -- --script "$tmp/console.vbs" "$IMAGE"
script cut.vbs 'expect-console "hello" within 5s\n'
check "cut by --until" 1 "before the end of the run" -- --until 100ms --script "$tmp/cut.vbs" "$IMAGE"
# An EINT0 handler and a prefetch abort handler out of memory: every abort
# aborts again. Three reports in full, then their count at the end.
script storm.vbs 'wait 100ms\nwrite32 0x0C7FFF0C 0x12345678\nwrite32 0x0C7FFF84 0x12345678\nwrite32 0x01E0000C 0x01EFFFFF\npin PG0 low\nwait 20ms\n'
check "a fault storm is summed up" 0 "guest error: prefetch abort: no memory at 0x12345678 (repeated " \
    -- --script "$tmp/storm.vbs" "$IMAGE"
[ "$(grep -c 'prefetch abort' "$tmp/err")" -eq 4 ] || { failed=$((failed + 1)); echo "FAIL the storm printed $(wc -l <"$tmp/err") lines"; }
script quit.vbs 'wait 5ms\nquit\nexpect-led right on\n'
check "quit ends the run" 0 "" -- --script "$tmp/quit.vbs" "$IMAGE"

# Debugging options: bad traces and files that cannot be written are errors;
# a trace to a file and a value-change dump of a run.
check "unknown trace" 2 "--trace: unknown trace 'bogus'" -- --until 1ms --trace io,bogus "$IMAGE"
check "unknown trace block" 2 "--trace: no block 'nothing'" -- --until 1ms --trace io:uart0,nothing "$IMAGE"
check "trace file" 2 "--trace-file: cannot write $tmp/none/t.txt" -- --until 1ms --trace io --trace-file "$tmp/none/t.txt" "$IMAGE"
check "trace file without trace" 2 "--trace-file needs --trace" -- --until 1ms --trace-file "$tmp/t.txt" "$IMAGE"
check "vcd file" 2 "--vcd: cannot write $tmp/none/w.vcd" -- --until 1ms --vcd "$tmp/none/w.vcd" "$IMAGE"
check "gdb-wait without gdb" 2 "--gdb-wait needs --gdb" -- --until 1ms --gdb-wait "$IMAGE"
script eint0.vbs 'wait 100ms\nwrite32 0x01E0000C 0x01EFFFFF\npin PG0 low\nwait 20ms\n'
check "trace and vcd" 0 "" -- --until 1s --trace io:wdt --trace-file "$tmp/t.txt" --vcd "$tmp/w.vcd" \
    --script "$tmp/eint0.vbs" "$IMAGE"
grep -q " io WDT WTCON write 0x00000000$" "$tmp/t.txt" || { failed=$((failed + 1)); echo "FAIL no WTCON write in the trace"; }
# The left LED (PB9) goes low and lights when the fatal-trap handler runs.
led=$(sed -n 's/^\$var wire 1 \([^ ]*\) left \$end$/\1/p' "$tmp/w.vcd")
pb9=$(sed -n 's/^\$var wire 1 \([^ ]*\) PB9 \$end$/\1/p' "$tmp/w.vcd")
{ [ -n "$led" ] && grep -qxF "1$led" "$tmp/w.vcd" && grep -qxF "0$pb9" "$tmp/w.vcd"; } ||
    { failed=$((failed + 1)); echo "FAIL the dump lacks the LED's change"; }
# Sound: the output file covers the whole run (250 ms: 7812 frames of 4 bytes
# after the 44-byte header); bad clips and microphone inputs are usage errors.
check "audio out" 0 "" -- --until 250ms --audio-out "$tmp/out.wav" "$IMAGE"
size=$(wc -c <"$tmp/out.wav")
if [ "$size" -eq $((44 + 7812 * 4)) ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL audio out length: $size bytes"; fi
check "clip not a sound file" 2 "$tmp/text.elf: cannot read it as a sound file" -- --until 1s --clip ring="$tmp/text.elf" "$IMAGE"
check "unknown clip" 2 "no sound clip named 'bell'" -- --until 1s --clip bell="$tmp/out.wav" "$IMAGE"
check "clip without a file" 2 "--clip: bad clip 'ring'" -- --until 1s --clip ring "$IMAGE"
check "bad tone" 2 "--mic: bad tone 'tone:x'" -- --until 1s --mic tone:x "$IMAGE"
check "missing microphone file" 2 "$tmp/none.wav: cannot read it as a sound file" -- --until 1s --mic "$tmp/none.wav" "$IMAGE"
check "audio out not writable" 2 "$tmp/none/out.wav: cannot create it" -- --until 1s --audio-out "$tmp/none/out.wav" "$IMAGE"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

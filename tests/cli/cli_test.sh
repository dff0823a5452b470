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
check "soak under a debugger" 2 "--gdb cannot follow a --soak run" -- --soak 3 --until 1s --gdb 0 "$IMAGE"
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
check "no such script" 2 "$tmp/none.vbs: cannot open the script file: no such file" -- --script "$tmp/none.vbs" "$IMAGE"
check "mistyped option" 2 "unknown option --untill; did you mean --until?" -- --untill 1s "$IMAGE"
check "mistyped option with a value" 2 "unknown option --screnshot; did you mean --screenshot?" -- --screnshot=x.png "$IMAGE"
check "unknown option" 2 "unknown option --frobnicate (see vboard --help)" -- --frobnicate "$IMAGE"
check "a headless run ends with its summary" 0 "ran 0.100 s of virtual time" -- --until 100ms "$IMAGE"
script short.vbs 'wait 10ms\n'
check "a script's end in the summary" 0 "ran 0.010 s of virtual time in" -- --script "$tmp/short.vbs" "$IMAGE"
grep -q ", script done$" "$tmp/err" || fail "the summary does not say the script is done: $(cat "$tmp/err")"
check "--quiet drops the summary" 0 "" -- --quiet --until 100ms "$IMAGE"
if grep -q "virtual time" "$tmp/err"; then fail "--quiet printed: $(cat "$tmp/err")"; fi
"$VBOARD" --version >"$tmp/out" 2>&1
grep -qE '^vboard [0-9]+\.[0-9]+\.[0-9]+ \(commit [^,]+, Unicorn [0-9.]+\)$' "$tmp/out" || fail "--version: $(cat "$tmp/out")"
# The script help is the parser's own table: every command it lists parses.
"$VBOARD" --help-script >"$tmp/help" 2>&1 || fail "--help-script failed"
for command in $(grep -v '^ ' "$tmp/help" | cut -d' ' -f1); do
    printf '%s\n' "$command" >"$tmp/one.vbs"
    "$VBOARD" --script "$tmp/one.vbs" "$IMAGE" >/dev/null 2>"$tmp/err"
    if grep -q "unknown command" "$tmp/err"; then fail "--help-script lists $command, which the parser does not know"; fi
done
grep -q '^expect-screen FILE.png$' "$tmp/help" || fail "--help-script lacks expect-screen's usage"
check "screenshot folder missing" 2 "--screenshot: cannot write $tmp/no/x.png: no writable folder" \
    -- --until 1ms --screenshot "$tmp/no/x.png" "$IMAGE"
script shot.vbs 'wait 1ms\nscreenshot no/such/folder/x.png\n'
check "screenshot in a script fails at its line" 2 "shot.vbs:2: screenshot: cannot write $tmp/no/such/folder/x.png: no writable folder" \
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
check "empty --save-state" 2 "--save-state: no file name" -- --until 1ms --save-state "" "$IMAGE"
check "empty --load-state" 2 "--load-state: no file name" -- --until 1ms --load-state "" "$IMAGE"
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
# A dump of some signals: a group and a single pin, and nothing else.
check "vcd of some signals" 0 "" -- --until 1s --vcd "$tmp/some.vcd" --vcd-signals leds,PB9 --script "$tmp/eint0.vbs" "$IMAGE"
names=$(sed -n 's/^\$var wire 1 [^ ]* \([^ ]*\) \$end$/\1/p' "$tmp/some.vcd" | tr '\n' ' ')
[ "$names" = "PB9 left right " ] || { failed=$((failed + 1)); echo "FAIL --vcd-signals leds,PB9 dumped: $names"; }
check "vcd of no such signal" 2 "--vcd-signals: no signal or group 'PZ9'" -- --until 1ms --vcd "$tmp/none.vcd" --vcd-signals PZ9 "$IMAGE"
[ ! -e "$tmp/none.vcd" ] || { failed=$((failed + 1)); echo "FAIL a refused --vcd-signals wrote its file"; }
check "vcd signals without vcd" 2 "--vcd-signals needs --vcd FILE" -- --until 1ms --vcd-signals iic "$IMAGE"
# Sound: the output file covers the whole run (250 ms: 7812 frames of 4 bytes
# after the 80-byte header, which keeps room for RF64's sizes); bad clips and microphone inputs are usage errors.
check "audio out" 0 "" -- --until 250ms --audio-out "$tmp/out.wav" "$IMAGE"
size=$(wc -c <"$tmp/out.wav")
if [ "$size" -eq $((80 + 7812 * 4)) ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL audio out length: $size bytes"; fi
check "clip not a sound file" 2 "--clip: $tmp/text.elf: cannot read it as a sound file" -- --until 1s --clip ring="$tmp/text.elf" "$IMAGE"
check "unknown clip" 2 "no sound clip named 'bell'" -- --until 1s --clip bell="$tmp/out.wav" "$IMAGE"
check "clip without a file" 2 "--clip: bad clip 'ring'" -- --until 1s --clip ring "$IMAGE"
check "bad tone" 2 "--mic: bad tone 'tone:x'" -- --until 1s --mic tone:x "$IMAGE"
check "missing microphone file" 2 "--mic: $tmp/none.wav: cannot read it as a sound file" -- --until 1s --mic "$tmp/none.wav" "$IMAGE"
check "audio out not writable" 2 "--audio-out: cannot write $tmp/none/out.wav: no writable folder" -- --until 1s --audio-out "$tmp/none/out.wav" "$IMAGE"
# The profile and the coverage of a short run; files that cannot be written
# are refused before it.
check "profile and coverage" 0 "" -- --until 100ms --profile "$tmp/p.txt" --coverage "$tmp/c.info" "$IMAGE"
{ grep -q "^ *[0-9]* *[0-9.]*% *[0-9]* *[0-9.]*% *1 .* sys_init$" "$tmp/p.txt" && grep -q "^\\[no symbol\\];main;sys_init " "$tmp/p.txt.folded" &&
    grep -q "^FNDA:1,sys_init$" "$tmp/c.info"; } || { failed=$((failed + 1)); echo "FAIL sys_init missing from the profile or coverage"; }
check "profile not writable" 2 "--profile: cannot write $tmp/none/p.txt" -- --until 1ms --profile "$tmp/none/p.txt" "$IMAGE"
check "coverage not writable" 2 "--coverage: cannot write $tmp/none/c.info" -- --until 1ms --coverage "$tmp/none/c.info" "$IMAGE"

# A mono 16-bit WAV file of silence: wav RATE FRAMES.
le() {
    n=$1 v=$2
    while [ "$n" -gt 0 ]; do
        printf "\\$(printf %03o $((v % 256)))"
        v=$((v / 256)) n=$((n - 1))
    done
}
wav() {
    printf 'RIFF'; le 4 $((36 + 2 * $2)); printf 'WAVEfmt '; le 4 16; le 2 1; le 2 1; le 4 "$1"; le 4 $((2 * $1))
    le 2 2; le 2 16; printf 'data'; le 4 $((2 * $2)); head -c $((2 * $2)) /dev/zero
}
# Rates the conversion cannot serve (a 1 Hz file would take 31250 frames a
# sample), refused with the option they came from.
wav 1 20000 >"$tmp/1hz.wav"
wav 2000000 100 >"$tmp/2mhz.wav"
while read -r option value; do
    check "$option $value" 2 "$option: ${value#*=}: its rate of" -- --until 1ms "$option" "$value" "$IMAGE"
done <<EOF
--mic $tmp/1hz.wav
--clip ring=$tmp/1hz.wav
--mic $tmp/2mhz.wav
EOF
wav 8000 100 >"$tmp/8khz.wav"
check "an 8 kHz microphone file" 0 "" -- --until 10ms --mic "$tmp/8khz.wav" "$IMAGE"

# A script's bad line shows its control bytes and a byte-order mark escaped.
while IFS='|' read -r name text shown; do
    script escaped.vbs "$text"
    check "$name" 2 "escaped.vbs:1: unknown command '$shown'" -- --script "$tmp/escaped.vbs" "$IMAGE"
    if LC_ALL=C grep -q "$(printf '[\001-\011\013-\037\177]')" "$tmp/err" || grep -q "$(printf '\357\273\277')" "$tmp/err"; then
        fail "$name: raw bytes in the message"
    fi
done <<'EOF'
a byte-order mark|\0357\0273\0277wait 1ms\n|\xEF\xBB\xBFwait
control bytes|wa\033[2Jit\001 1ms\n|wa\x1B[2Jit\x01
EOF

# A large image file is read by its headers and loaded segments only: the
# run fits in a memory limit far below the file's size (where the board
# runs under such a limit at all: not with the sanitizers' shadow memory).
cp "$IMAGE" "$tmp/big.elf"
truncate -s 3G "$tmp/big.elf"
if (ulimit -v 1000000 && "$VBOARD" --headless --until 1ms "$IMAGE") >/dev/null 2>&1; then
    (ulimit -v 1000000 && exec "$VBOARD" --headless --until 1ms "$tmp/big.elf") >/dev/null 2>"$tmp/err"
    status=$?
    [ $status -eq 0 ] || fail "a 3 GiB image file: status $status: $(cat "$tmp/err")"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

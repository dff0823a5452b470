#!/bin/sh
# Every example in examples/ still shows what its committed pictures show:
# each runs in strict mode from a copy of the folder (a failed comparison
# writes its pictures there, not into the source tree), and its run gives no
# board report about the firmware.
# Usage: examples_test.sh VBOARD IMAGE EXAMPLES_DIR ERASED_EEPROM
set -u
VBOARD=$1
IMAGE=$2
EXAMPLES=$3
ERASED=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
cp "$EXAMPLES"/*.vbs "$EXAMPLES"/*.png "$tmp/"
for example in "$EXAMPLES"/*.vbs; do
    name=$(basename "$example")
    if ! "$VBOARD" --headless --strict --eeprom-image "$ERASED" --script "$tmp/$name" "$IMAGE" \
        >/dev/null 2>"$tmp/err"; then
        failed=$((failed + 1))
        echo "FAIL $name:"
        cat "$tmp/err"
    elif grep -E "guest error|hardware rule|not modelled" "$tmp/err"; then
        failed=$((failed + 1))
        echo "FAIL $name: board reports above"
    fi
done
[ $failed -eq 0 ]

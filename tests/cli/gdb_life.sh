# The phone's life under gdb-multiarch, sourced by the debugger's end-to-end
# tests after they set VBOARD, IMAGE and ERASED. Each row of a table runs the
# life (boot, two keys, paint mode with its calibration and a stroke) from a
# script under gdb in batch mode with the row's commands, detaches, and lets
# the board run to the end; gdb's output must hold what the row says, and the
# console, the panel, the sound and the EEPROM must then be byte for byte those
# of the same run without a debugger.
command -v gdb-multiarch >/dev/null || { echo "gdb-multiarch is not installed (scripts/bootstrap installs it)"; exit 77; }
tmp=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# The tests exit with $failed: a count could wrap to 0 or read as a skip.
fail() { echo "FAIL: $*"; failed=1; }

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

# A test's own checks of row N's gdb output: adds to $problems.
row_checks() { :; }

# run_rows GREP_MODE GDB_TIMEOUT [vboard options] <<<"$rows": each line
# "name|what gdb's output must hold|gdb commands, separated by ';'", the text
# matched with grep GREP_MODE (-F for a fixed text, -G for a pattern).
run_rows() {
    local mode=$1 limit=$2 n=0 name want commands status problems port
    shift 2
    while IFS='|' read -r name want commands; do
        n=$((n + 1))
        local args=() cmds=()
        IFS=';' read -ra cmds <<<"$commands"
        for c in "${cmds[@]}"; do args+=(-ex "$c"); done
        run "row$n" --gdb 0 --gdb-wait "$@" &
        pid=$!
        port=$(gdb_port $pid "$tmp/row$n.err")
        timeout "$limit" gdb-multiarch -q -nx -batch -ex "set pagination off" -ex "target remote :$port" "${args[@]}" \
            -ex "delete" -ex "detach" "$IMAGE" >"$tmp/row$n.gdb" 2>&1
        wait $pid
        status=$?
        pid=""
        problems=""
        [ $status -eq 0 ] || problems+=" exit status $status;"
        grep -q "$mode" -- "$want" "$tmp/row$n.gdb" || problems+=" gdb's output lacks '$want';"
        row_checks "$n"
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
    done
}

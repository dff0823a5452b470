# Helpers for the command-line tests, sourced by them after they set VBOARD
# (the board's program) and tmp (their scratch folder).
passed=0
failed=0

fail() {
    failed=$((failed + 1))
    echo "FAIL $*"
}

# check NAME EXPECTED_STATUS EXPECTED_STDERR_TEXT -- vboard arguments...
# Runs the board; its status must be the one expected and, unless the text is
# empty, its standard error must contain the text.
check() {
    name=$1 status=$2 text=$3
    shift 4
    "$VBOARD" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    got=$?
    if [ "$got" -eq "$status" ] && { [ -z "$text" ] || grep -qF -- "$text" "$tmp/err"; }; then
        passed=$((passed + 1))
    else
        fail "$name: status $got (want $status), stderr:"
        sed 's/^/    /' "$tmp/err"
        echo "    (wanted it to contain: $text)"
    fi
}

# gdb_port PID FILE: the port that the board running as PID says, in FILE
# (its standard error), its debugger listens on; waits for it as long as the
# board runs, and prints nothing when the board ended without one.
gdb_port() {
    local port="" running
    while :; do
        running=0
        kill -0 "$1" 2>/dev/null && running=1
        port=$(sed -n 's/^vboard: gdb: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$2" 2>/dev/null)
        [ -n "$port" ] || [ "$running" -eq 0 ] && break
        sleep 0.05
    done
    echo "$port"
}

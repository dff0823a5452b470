#!/bin/sh
# `make install` as a package build does it: everything lands under DESTDIR,
# and the installed board boots the installed image headless.
# Usage: install_test.sh BUILD_DIR
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "install failed"; }
root=$tmp/root/usr
for f in bin/vboard share/vboard/phone.elf share/man/man1/vboard.1 share/bash-completion/completions/vboard \
    share/doc/vboard/examples/call.vbs share/doc/vboard/examples/call_dialled.png; do
    [ -s "$root/$f" ] || fail "no $f"
done
grep -q '^\.SH "SCRIPT COMMANDS"' "$root/share/man/man1/vboard.1" || fail "the manual page has no script commands"
grep -qF -- '\-\-until' "$root/share/man/man1/vboard.1" || fail "the manual page has no options"
bash -c ". '$root/share/bash-completion/completions/vboard'; COMP_WORDS=(vboard --unt); COMP_CWORD=1; _vboard; [ \"\${COMPREPLY[*]}\" = --until ]" ||
    fail "the completion does not complete --unt"
XDG_DATA_HOME=$tmp/data "$root/bin/vboard" --headless --until 2s --screenshot "$tmp/shot.png" "$root/share/vboard/phone.elf" \
    >"$tmp/out" 2>"$tmp/err" || { cat "$tmp/err"; fail "the installed board did not run"; }
[ -s "$tmp/shot.png" ] || fail "the installed board wrote no screenshot"

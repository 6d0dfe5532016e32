#!/usr/bin/env bash
# The leak check of the test suites finds what a run leaves behind, ends and
# removes it, and fails the run; a clean run passes; the keep setting keeps.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$here/scripts/leak-check.sh"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A run that leaves a process (in the background and double-forked, as a
# daemon would) and a folder in its temporary folder.
out="$("$check" bash -c '(sleep 300 &) ; sleep 300 & mkdir "$TMPDIR/left-over"; exit 0' 2>&1)"
status=$?
[ "$status" -ne 0 ] || fail "a leaking run passed"
[ "$(grep -c 'sleep 300' <<<"$out")" -eq 2 ] || fail "both leaked processes are listed: $out"
grep -q 'left-over' <<<"$out" || fail "the leaked folder is listed: $out"
pgrep -f 'sleep 300' >/dev/null && fail "the leaked processes were ended"

# A clean run keeps its own exit status and says so.
out="$("$check" bash -c 'sleep 0.1 & wait; mktemp -d >/dev/null; exit 0' 2>&1)"
[ $? -ne 0 ] || fail "a folder made with mktemp and left is a leak"
out="$("$check" bash -c 'd=$(mktemp -d); rm -rf "$d"; exit 0' 2>&1)"
[ $? -eq 0 ] || fail "a clean run passes: $out"
grep -q 'nothing left behind' <<<"$out" || fail "a clean run says so: $out"
"$check" bash -c 'exit 3' >/dev/null 2>&1
[ $? -eq 3 ] || fail "the command's own failure is kept"

# With the keep setting, folders stay (their path printed); processes still go.
out="$(ZUNO_KEEP_TEST_DIRS=1 "$check" bash -c 'mkdir "$TMPDIR/kept"; exit 0' 2>&1)"
[ $? -eq 0 ] || fail "kept folders are not leaks: $out"
kept="$(sed -n 's/.*folder stays: //p' <<<"$out")"
if [ -d "$kept/kept" ]; then rm -rf "$kept"; else fail "the kept folder is there: $out"; fi

if [ "$failures" -eq 0 ]; then
  echo "1 passed, 0 failed"
else
  echo "0 passed, 1 failed"
  exit 1
fi

#!/usr/bin/env bash
# Runs a command (the test suites) and fails if it leaves anything behind.
#
#   scripts/leak-check.sh CMD...
#
# Everything the command starts carries a marker in its environment, and its
# temporary files go to a private folder (TMPDIR). When the command has ended,
# a process that still carries the marker, or anything left in that folder, is
# a leak: it is listed, ended or removed, and the run fails. With
# ZUNO_KEEP_TEST_DIRS=1 the folders that failed tests keep for a post-mortem
# stay where they are (their paths were printed) and do not count as leaks.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib/leftovers.sh
. "$here/lib/leftovers.sh"

marker="$$-$(date +%s%N)"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/zuno-suite.XXXXXX")"
ZUNO_SUITE_RUN="$marker" TMPDIR="$tmp" "$@"
status=$?

leaks=0
# Processes get a few seconds to end after their test: a test that stops a
# simulator does not always wait for its last child.
left="$(marked_after_wait ZUNO_SUITE_RUN "$marker" 5)"
if [ -n "$left" ]; then
  # shellcheck disable=SC2086
  {
    echo "leak-check: processes started by the tests are still running:"
    describe_processes $left
  } >&2
  # shellcheck disable=SC2086
  end_processes $left
  leaks=1
fi
if [ "${ZUNO_KEEP_TEST_DIRS:-}" = 1 ]; then
  echo "leak-check: ZUNO_KEEP_TEST_DIRS=1: the tests' temporary folder stays: $tmp" >&2
else
  found="$(find "$tmp" -mindepth 1 -maxdepth 1 -printf '  %p\n' | head -n 50)"
  if [ -n "$found" ]; then
    {
      echo "leak-check: files and folders the tests made are still there:"
      echo "$found"
    } >&2
    leaks=1
  fi
  rm -rf "$tmp"
fi
if [ "$leaks" -ne 0 ]; then
  echo "leak-check: the tests left the above behind" >&2
  [ "$status" -eq 0 ] && status=1
else
  echo "leak-check: nothing left behind"
fi
exit "$status"

#!/usr/bin/env bash
# Runs one end-to-end test of the real application: a private HOME and XDG
# folders, a virtual display, a private session bus and WebKitWebDriver, which
# starts the application with --automation for the test script to drive.
# usage: run-e2e.sh <application binary> <test.e2e.mjs>
# ctest passes build/zuno-control-center-e2e: the application with the test
# pages of tests/e2e/assets (/probe/...) in its asset table.
#
# Whatever the test started (display, bus, WebDriver, the application,
# simulators, the audio server) is ended when it ends, and its private folder
# is removed; ZUNO_KEEP_TEST_DIRS=1 keeps the folder of a failed run for a
# post-mortem and prints its path.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib/leftovers.sh
. "$here/lib/leftovers.sh"
app="$(realpath "$1")"
test_file="$(realpath "$2")"
work="$(mktemp -d "${TMPDIR:-/tmp}/zuno-e2e.XXXXXX")"
pulse=""

finish() {
  local status=$?
  set +e
  [ -n "$pulse" ] && "$here/test-pulse.sh" stop "$work/pulse"
  # shellcheck disable=SC2046
  end_processes $(marked_processes ZUNO_E2E_RUN "$work")
  if [ "$status" -ne 0 ] && [ "${ZUNO_KEEP_TEST_DIRS:-}" = 1 ]; then
    echo "run-e2e: kept the test's folder for a post-mortem: $work" >&2
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
       XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export ZUNO_APP_BINARY="$app" ZUNO_E2E_WORK="$work"
# The application's MCP server takes a free port of its own, never the default
# 7337, so the tests pass while the user's own instance runs.
ZUNO_MCP_PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
export ZUNO_MCP_PORT
# No test reaches past this machine: links and probes take loopback addresses
# only (the launcher's look for a network amplifier at its default address
# then fails at once instead of going out).
export ZUNO_LOOPBACK_ONLY=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1 GTK_A11Y=none NO_AT_BRIDGE=1
# A test whose first lines say "needs: pulse" gets the private headless
# PulseAudio of scripts/test-pulse.sh (virtual measurement output and input).
if head -n 5 "$test_file" | grep -q 'needs: pulse'; then
  pulse=1
  line="$(ZUNO_E2E_RUN="$work" "$here/test-pulse.sh" start "$work/pulse" $$)"
  export "${line?}"
fi
# Every process of the run carries the folder's path as its marker: what is
# left of them when the test ends is ended above.
ZUNO_E2E_RUN="$work" xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node "$test_file"

#!/usr/bin/env bash
# Starts and stops a private headless PulseAudio for tests, configured by
# scripts/test-pulse.pa ("Zuno Virtual Measurement Output" and "Input").
#
#   scripts/test-pulse.sh start DIR [PID]
#                                     start a server whose files live in DIR;
#                                     prints the PULSE_SERVER line to export.
#                                     With PID, the server also stops when
#                                     that process is gone (a crashed test)
#   scripts/test-pulse.sh stop DIR    stop that server
#   scripts/test-pulse.sh run CMD...  run CMD with a server of its own, then stop it
#
# HOME, the runtime folder and the state folder of the server are inside DIR,
# so nothing of the user's own audio setup is read or touched.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
config="$here/test-pulse.pa"

# Whether a process runs (a zombie that nobody reaped counts as gone).
alive() {
  [ -r "/proc/$1/stat" ] || return 1
  local state
  state="$(sed 's/^.*) //' "/proc/$1/stat" | cut -d' ' -f1)"
  [ "$state" != "Z" ]
}

need_pulse() {
  if ! command -v pulseaudio >/dev/null 2>&1; then
    echo "test-pulse: the pulseaudio binary is not installed" >&2
    exit 3
  fi
}

start() {
  local dir="$1" watch="${2:-}"
  need_pulse
  mkdir -p "$dir/home" "$dir/run" "$dir/state"
  chmod 700 "$dir/run"
  (
    cd "$dir"
    unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
    export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" PULSE_RUNTIME_PATH="$dir/run" \
      PULSE_STATE_PATH="$dir/state" XDG_CONFIG_HOME="$dir/home/.config"
    exec pulseaudio -n -F "$config" --daemonize=no --exit-idle-time=-1 --realtime=no \
      --high-priority=no --disable-shm=yes --use-pid-file=no --log-target=stderr \
      >"$dir/pulse.log" 2>&1
  ) &
  echo $! >"$dir/pulse.pid"
  local socket="$dir/run/native"
  for _ in $(seq 1 100); do
    if [ -S "$socket" ] && PULSE_SERVER="unix:$socket" pactl info >/dev/null 2>&1; then
      if [ -n "$watch" ]; then
        local server
        server="$(cat "$dir/pulse.pid")"
        (
          while alive "$watch" && alive "$server"; do sleep 0.5; done
          kill "$server" 2>/dev/null || true
        ) </dev/null >/dev/null 2>&1 &
        echo $! >"$dir/watchdog.pid"
      fi
      echo "PULSE_SERVER=unix:$socket"
      return 0
    fi
    if ! alive "$(cat "$dir/pulse.pid")"; then break; fi
    sleep 0.05
  done
  echo "test-pulse: the server did not come up; its log:" >&2
  cat "$dir/pulse.log" >&2 || true
  stop "$dir"
  return 1
}

stop() {
  local dir="$1"
  if [ -f "$dir/watchdog.pid" ]; then
    kill "$(cat "$dir/watchdog.pid")" 2>/dev/null || true
    rm -f "$dir/watchdog.pid"
  fi
  [ -f "$dir/pulse.pid" ] || return 0
  local pid
  pid="$(cat "$dir/pulse.pid")"
  if alive "$pid"; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 40); do
      alive "$pid" || break
      sleep 0.05
    done
    if alive "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$dir/pulse.pid"
}

case "${1:-}" in
  start) start "${2:?usage: $0 start DIR [PID]}" "${3:-}" ;;
  stop) stop "${2:?usage: $0 stop DIR}" ;;
  run)
    shift
    dir="$(mktemp -d "${TMPDIR:-/tmp}/zuno-pulse.XXXXXX")"
    trap 'stop "$dir"; rm -rf "$dir"' EXIT
    line="$(start "$dir")"
    export "${line?}"
    "$@"
    ;;
  *)
    echo "usage: $0 start DIR [PID] | stop DIR | run CMD..." >&2
    exit 2
    ;;
esac

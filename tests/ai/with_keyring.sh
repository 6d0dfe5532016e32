#!/bin/sh
# Runs a command on a private session bus with GNOME Keyring's secret service,
# its login keyring unlocked, in a throw-away HOME; both end with the command.
# usage: with_keyring.sh <command> [args...]
set -eu
work="$(mktemp -d /tmp/zuno-keyring.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
  with-keyring "$@"

# Finding and ending what a test run left running. Sourced by the runners.
#
# A runner puts a marker of its own into the environment of everything it
# starts (children inherit it, daemonised ones included); what still carries
# the marker after the run is a leftover of that run and of no other.

# The processes whose environment holds NAME=VALUE. A runner sets the marker
# only on the commands it starts (VAR=value cmd), never on its own shell.
marked_processes() {
  local file pid
  # grep -z reads the NUL-separated environment one variable a line.
  grep -lzxF -- "$1=$2" /proc/[0-9]*/environ 2>/dev/null | while read -r file; do
    pid="${file#/proc/}"
    pid="${pid%/environ}"
    [ "$pid" = "$$" ] || [ "$pid" = "${BASHPID:-}" ] || echo "$pid"
  done
}

# Waits up to SECONDS for the marked processes to end by themselves; prints
# those still running.
marked_after_wait() {
  local name="$1" value="$2" seconds="$3" left i
  for ((i = 0; i < seconds * 10; i++)); do
    left="$(marked_processes "$name" "$value")"
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  echo "$left"
}

# Ends the given processes: TERM, then KILL for those still there after 3 s.
end_processes() {
  [ $# -eq 0 ] && return 0
  kill -TERM "$@" 2>/dev/null || true
  local i
  for ((i = 0; i < 30; i++)); do
    kill -0 "$@" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$@" 2>/dev/null || true
}

# One line per process: pid and command line.
describe_processes() {
  local pid
  for pid in "$@"; do
    printf '  %s %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
}

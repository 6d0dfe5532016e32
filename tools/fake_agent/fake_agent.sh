#!/bin/sh
# A stand-in for the agent command-line tools (Claude Code, Codex) for tests
# of the agent bridge: it records how it was started and behaves as the
# variable FAKE_AGENT_MODE says.
#   FAKE_AGENT_RECORD  file to write the arguments to (NUL-separated), with
#                      ".cwd" and ".env" files beside it
#   FAKE_AGENT_VERSION "--version" behaviour: ok (default), fail, hang
#   FAKE_AGENT_MODE    lines | answer | chatty | hang | signal | group | exit:<code>,
#                      or by-prompt: the message (the last argument) names the mode
if [ "$1" = "--version" ]; then
  case "${FAKE_AGENT_VERSION:-ok}" in
    hang) exec sleep 600 ;;
    fail) exit 1 ;;
    *) echo "fake-agent 1.0"; exit 0 ;;
  esac
fi
if [ -n "$FAKE_AGENT_RECORD" ]; then
  : > "$FAKE_AGENT_RECORD"
  for a in "$@"; do printf '%s\0' "$a" >> "$FAKE_AGENT_RECORD"; done
  pwd > "$FAKE_AGENT_RECORD.cwd"
  env > "$FAKE_AGENT_RECORD.env"
fi
mode="${FAKE_AGENT_MODE:-lines}"
if [ "$mode" = "by-prompt" ]; then
  for a in "$@"; do mode="$a"; done
fi
case "$mode" in
  lines)
    # A blank line, a plain line, a JSON line ending in CR LF, a stderr line
    # and an unfinished last line.
    printf '   \n'
    printf 'hello\n'
    printf '{"type":"system","subtype":"init","session_id":"S1"}\r\n'
    printf 'warn: slow\n\n' >&2
    printf '{"type":"result"}'
    exit 3 ;;
  answer)
    # A short Claude stream-json turn: session, one answer, result.
    printf '%s\n' '{"type":"system","subtype":"init","session_id":"S-fake"}'
    printf '%s\n' '{"type":"assistant","message":{"content":[{"type":"text","text":"Hallo vom **Agenten** — bereit."}]}}'
    printf '%s\n' '{"type":"result","subtype":"success","session_id":"S-fake"}'
    exit 0 ;;
  chatty)
    # 10 MiB on standard error before the answer: never blocks on a full pipe.
    head -c 10485760 /dev/zero | tr '\0' 'e' | fold -w 1023 >&2
    echo '{"type":"result","ok":true}'
    exit 0 ;;
  hang)
    echo '{"type":"started"}'
    exec sleep 600 ;;
  group)
    # A grandchild in the same process group; its id goes to the record file.
    sleep 600 &
    echo "$!" > "$FAKE_AGENT_RECORD.grandchild"
    echo "$$" > "$FAKE_AGENT_RECORD.pid"
    echo '{"type":"started"}'
    wait ;;
  signal)
    kill -9 $$ ;;
  exit:*)
    exit "${FAKE_AGENT_MODE#exit:}" ;;
esac

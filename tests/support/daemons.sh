# Ending the daemons a test started or caused to start. Sourced by tests/e2e/lib.sh and
# tests/speech/speech_session.sh.

# end_daemon PID: SIGTERM, five seconds to go, then SIGKILL; what it started itself (the speech
# daemon's output modules) goes with it.
end_daemon() {
  local pid=$1 children
  kill -0 "$pid" 2>/dev/null || return 0
  children=$(pgrep -P "$pid" 2>/dev/null || true)
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  # shellcheck disable=SC2086 # one pid a word
  kill -9 "$pid" $children 2>/dev/null || true
}

# end_runtime_daemons DIR: the speech-dispatcher and the PulseAudio that clients started on their
# own (autospawn) for the runtime folder DIR, found by the pid files they keep there.
end_runtime_daemons() {
  local file
  for file in "$1/speech-dispatcher/pid/speech-dispatcher.pid" "$1/pulse/pid"; do
    [[ -s $file ]] && end_daemon "$(head -n1 "$file")"
  done
  return 0
}

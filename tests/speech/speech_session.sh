#!/usr/bin/env bash
# Runs a command beside a private PulseAudio whose only sink is a null sink (no sound card
# needed) and a private speech-dispatcher, both in a fresh runtime folder, so parallel runs and
# the user's own daemons never meet. Stops both afterwards.
# Usage: speech_session.sh COMMAND [ARGS...]; the command sees SPEECH_TEST_SINK and SPEECH_TEST_RUN.
set -euo pipefail
source "$(dirname "$0")/../support/daemons.sh"

run=$(mktemp -d "${TMPDIR:-/tmp}/lanjuan-speech-XXXXXX")
chmod 700 "$run"
mkdir -p "$run/home"
export XDG_RUNTIME_DIR="$run" SPEECH_TEST_RUN="$run" SPEECH_TEST_SINK=lanjuan_null
unset PULSE_SERVER SPEECHD_ADDRESS
pulse_pid="" speechd_pid=""

stop_daemons() {
  for pid in $speechd_pid $pulse_pid; do end_daemon "$pid"; done
  rm -rf "$run"
}
trap stop_daemons EXIT

wait_for_socket() {
  for _ in $(seq 100); do [[ -S "$1" ]] && return 0; sleep 0.1; done
  echo "speech_session: $2 did not start" >&2
  cat "$run"/*.log >&2 2>/dev/null || true
  exit 1
}

# Their own HOME, so neither reads nor writes the user's configuration.
HOME="$run/home" pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=$SPEECH_TEST_SINK" \
  --log-target="file:$run/pulse.log" &
pulse_pid=$!
wait_for_socket "$run/pulse/native" PulseAudio

HOME="$run/home" speech-dispatcher --run-single --timeout 0 --log-dir "$run" --pid-file "$run/speechd.pid" \
  >"$run/speechd.out" 2>&1 &
speechd_pid=$!
wait_for_socket "$run/speech-dispatcher/speechd.sock" speech-dispatcher

"$@"

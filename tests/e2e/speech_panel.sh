#!/usr/bin/env bash
# The sample kernel's speech panel in the real window, beside a private speech-dispatcher that
# plays into a null sink: the voices arrive Chinese first and the voice check says ok, both
# through the real message handler.
if [[ -z "${SPEECH_TEST_RUN:-}" ]]; then
  exec bash "$(dirname "$0")/../speech/speech_session.sh" bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
export XDG_RUNTIME_DIR="$SPEECH_TEST_RUN"  # where the session's daemons listen

PROBE_SPEECH_CHECK=1 start_app "$E2E_BIN_DIR/shell_probe_harness"
open_console
wait_for_log '^\[JS\] speech: check ' 120 >/dev/null
wait_for_log '^\[JS\] speech: voices ' 120 >/dev/null
start_wm
window=$(main_window_id)
xdotool windowactivate --sync "$window" mousemove --window "$window" 400 500 click 4 2>/dev/null || true
for _ in $(seq 40); do xdotool click 5; done  # scroll to the panel at the end of the page
sleep 0.5
screenshot speech-panel

voices=$(grep -m1 '^\[JS\] speech: voices ' "$APP_LOG")
[[ "$voices" =~ voices\ ([0-9]+)\ first\ zh- ]] || fail "no Chinese voice first: $voices"
(( BASH_REMATCH[1] > 10 )) || fail "too few voices: $voices"
grep -qxF '[JS] speech: check ok 系统语音可用' "$APP_LOG" || fail "the voice check did not pass"
grep -q '^\[KivTts\] 系统语音可用（模块：espeak-ng）$' "$APP_LOG" || fail "no start-up check in the log"
echo "speech panel: voices and the voice check through the real window"

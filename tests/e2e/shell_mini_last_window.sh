#!/usr/bin/env bash
# The mini window can be the last window: with it open, closing the main window ends nothing
# and starting the app again brings nothing back; closing the mini window then ends the app,
# which leaves no process of its own behind (its model server included).
source "$(dirname "$0")/lib.sh"

pack="$APP_DATA/assets/llm"
mkdir -p "$pack/bin" "$pack/models"
ln -s "$E2E_BIN_DIR/llama_server_stand_in" "$pack/bin/llama-server"
printf 'GGUF stand-in\n' >"$pack/models/qwen1_5-0_5b-chat-q4_k_m.gguf"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
main_id=$(main_window_id)
# Room on the screen for the mini window beside the main one.
xdotool windowsize --sync "$main_id" 860 600 && xdotool windowmove --sync "$main_id" 0 0
mini_id() { xdotool search --all --onlyvisible --pid "$APP_PID" --name '小窗' 2>/dev/null | head -1; }
# close_window ID: as the user would, from the keyboard in that window.
close_window() {
  xdotool windowactivate --sync "$1"
  xdotool key --clearmodifiers ctrl+w
}

run_in_page 'window.__KIV_LLM.start("qwen1_5-0_5b")'
wait_for_log '^\[KivLlm\] started chat/qwen1_5-0_5b on :[0-9]+$' 60 >/dev/null
for _ in $(seq 100); do [[ -s "$APP_DATA/llm.pid" ]] && break; sleep 0.1; done
server=$(cut -d'|' -f2 "$APP_DATA/llm.pid")
[[ -n "$server" ]] && kill -0 "$server" || fail "no model server runs: $(cat "$APP_DATA/llm.pid" 2>/dev/null)"

run_in_page 'NativeBridge.miniWindow(true, false, "b-1")'
wait_for_log '^\[JS\] mini: ready b-1$' 30 >/dev/null
mini=$(mini_id)
[[ -n "$mini" ]] || fail "no mini window on the screen"

# The main window goes first: the app stays for the mini window.
close_window "$main_id"
for _ in $(seq 50); do [[ "$(probe_state)" == *" visible=0 "* ]] && break; sleep 0.1; done
[[ "$(probe_state)" == *" visible=0 "* ]] || fail "the main window did not close"
sleep 1
kill -0 "$APP_PID" 2>/dev/null || fail "the app ended with the mini window still open"
grep -q '应用退出' "$APP_LOG" && fail "termination began with the mini window still open"

# A second start while the mini window is shown does nothing: the main window stays closed.
"$E2E_BIN_DIR/shell_probe_harness" >"$E2E_HOME/second.log" 2>&1 || fail "the second start failed: $(cat "$E2E_HOME/second.log")"
sleep 1
[[ "$(probe_state)" == *" visible=0 "* ]] || fail "the second start brought the main window back"
[[ "$(mini_id)" == "$mini" ]] || fail "the mini window is gone"
screenshot mini-window-alone

# Then the mini window, the last one shown: the app ends, its model server with it.
close_window "$mini"
wait_for_log '^\[KivApp\] 小窗已关闭$' 10 >/dev/null
wait_for_log '^\[KivApp\] 应用退出（窗口数: 0）$' 10 >/dev/null
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the app still runs after its last window closed"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""
# Web processes, the model server and any speech daemon the app started go with it.
for _ in $(seq 100); do [[ -z "$(app_leftovers)" ]] && break; sleep 0.1; done
left=$(app_leftovers)
[[ -z "$left" ]] || fail "processes the app started outlived it: $left"
[[ ! -e "$APP_DATA/llm.pid" ]] || fail "the model servers' state file is left: $(cat "$APP_DATA/llm.pid")"
echo "closing the mini window after the main window ended the app, leaving nothing behind"

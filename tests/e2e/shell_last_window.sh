#!/usr/bin/env bash
# Closing the last visible window (Ctrl+W) ends the application; no window is left visible.
source "$(dirname "$0")/lib.sh"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[KivApp\] 页面加载完成: ' 60 >/dev/null
xdotool windowactivate --sync "$(main_window_id)"
xdotool key --clearmodifiers ctrl+w
wait_for_log '^\[KivApp\] 应用退出（窗口数: 0）$' 10 >/dev/null
for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the app still runs after its last window closed"
APP_PID=""
echo "closing the last window ended the app"

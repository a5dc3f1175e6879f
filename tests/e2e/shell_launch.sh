#!/usr/bin/env bash
# Fonts for the texts, launch order (server, window, kernel load), the loaded line with the
# server's port, a second start that only reopens the running shell, and Ctrl+Q ending the app
# with its termination line.
source "$(dirname "$0")/lib.sh"

# Every text of the shell and the sample kernel is Chinese, and their headings carry an emoji:
# without fonts for both they are drawn as boxes.
[[ -n "$(fc-list :lang=zh family)" ]] || fail "no font covers Chinese: scripts/install-deps.sh installs fonts-noto-cjk"
[[ -n "$(fc-list :charset=1f4d6 family)" ]] || fail "no font has the emoji 📖: scripts/install-deps.sh installs fonts-noto-color-emoji"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
line=$(wait_for_log '^\[KivApp\] 页面加载完成: ' 60)
[[ "$line" =~ ^\[KivApp\]\ 页面加载完成:\ http://127\.0\.0\.1:([0-9]+)/$ ]] || fail "unexpected loaded line: $line"
port="${BASH_REMATCH[1]}"
ready=$(line_of "^\[KivHttp\] ready on 127\.0\.0\.1:$port$")
window=$(line_of '^\[probe\] window added: GtkApplicationWindow')
loaded=$(line_of '^\[KivApp\] 页面加载完成: ')
[[ -n "$ready" && -n "$window" && "$ready" -lt "$window" && "$window" -lt "$loaded" ]] ||
  fail "expected server ($ready) < window ($window) < load ($loaded)"
wait_for_log '^\[JS\] reader: ready$' 30 >/dev/null
state=$(probe_state)
[[ "$state" == *" content=1200x800"* ]] || fail "the kernel view is not 1200x800: $state"
screenshot kernel-window

# Starting the app again hands over to the running one, which keeps its single window.
"$E2E_BIN_DIR/shell_probe_harness" >"$E2E_HOME/second.log" 2>&1 || fail "the second start failed"
grep -q 'start() 进入' "$E2E_HOME/second.log" && fail "the second start ran a launch of its own"
[[ $(count_log '^\[KivHttp\] start\(\) 进入$') -eq 1 ]] || fail "the running shell launched twice"

xdotool windowactivate --sync "$(main_window_id)"
xdotool key --clearmodifiers ctrl+q
wait_for_log '^\[KivApp\] 应用退出（窗口数: 1）$' 10 >/dev/null
for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the app still runs after Ctrl+Q"
wait "$APP_PID" || fail "the app exited with status $?"
APP_PID=""
echo "launched in order on port $port and quit through the menu"

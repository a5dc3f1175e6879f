#!/usr/bin/env bash
# The mini window of the sample kernel: opened from the main kernel beside the main window and
# kept above, re-targeted to another book, closed from the main kernel and from its own page
# (its page stops speaking, the main kernel hears onMiniClosed), pinned from its own kernel.
source "$(dirname "$0")/lib.sh"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
main_id=$(main_window_id)
port=$(sed -n 's/^\[KivHttp\] ready on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$APP_LOG" | head -1)

mini_id() { xdotool search --sync --all --onlyvisible --pid "$APP_PID" --name '小窗' | head -1; }
# geometry ID: the window's frame as the window manager has it, "x y width height".
geometry() { xdotool getwindowgeometry --shell "$1" | awk -F= '/^X=/{x=$2}/^Y=/{y=$2}/^WIDTH=/{w=$2}/^HEIGHT=/{h=$2} END{print x, y, w, h}'; }
# wait_above ID 1|0: until the window manager reports the window kept above, or no longer.
wait_above() {
  for _ in $(seq 50); do
    if xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; then [[ $2 == 1 ]] && return 0
    else [[ $2 == 0 ]] && return 0; fi
    sleep 0.1
  done
  fail "window $1 keep-above is not $2: $(xprop -id "$1" _NET_WM_STATE)"
}

# Room on the screen for the mini window beside the main one: the window manager keeps a new
# window on the screen, so a main window near the right edge would push it back in.
xdotool windowsize --sync "$main_id" 860 600 && xdotool windowmove --sync "$main_id" 0 0
sleep 0.3
run_in_page 'NativeBridge.miniWindow(true, true, "书 a&b")'
wait_for_log '^\[KivApp\] 小窗已打开 book=书 a&b 置顶=true$' 20 >/dev/null
wait_for_log "^\[KivApp\] 页面加载完成: http://127\.0\.0\.1:$port/index\.html\?mini=1&book=%E4%B9%A6%20a%26b$" 30 >/dev/null
wait_for_log '^\[JS\] mini: ready 书 a&b$' 20 >/dev/null
id=$(mini_id)
[[ -n "$id" ]] || fail "no mini window on the screen"
wait_above "$id" 1
wait_above "$main_id" 0
read -r mx my mw mh < <(geometry "$main_id")
read -r x y w h < <(geometry "$id")
((x == mx + mw - 24 && y == my + 24)) || fail "mini window at $x,$y; main window at $mx,$my size ${mw}x$mh"
echo "main window $mx,$my ${mw}x$mh; mini window $x,$y ${w}x$h"
sleep 0.5
screenshot mini-window

# Another book loads in the same window, where it stands, no longer pinned.
run_in_page 'NativeBridge.miniWindow(true, false, "book-2")'
wait_for_log '^\[JS\] mini: ready book-2$' 20 >/dev/null
wait_above "$id" 0
[[ "$(mini_id)" == "$id" ]] || fail "re-targeting made another window"
read -r x2 y2 _ _ < <(geometry "$id")
[[ "$x2,$y2" == "$x,$y" ]] || fail "the re-targeted window moved from $x,$y to $x2,$y2"

# Its own kernel pins it; the main window stays as it was.
run_in_mini 'NativeBridge.alwaysOnTop(true)'
wait_above "$id" 1
wait_above "$main_id" 0

# Closed by the main kernel.
run_in_page 'NativeBridge.miniWindow(false, false, "")'
wait_for_log '^\[KivApp\] 小窗已关闭$' 10 >/dev/null
wait_for_log '^\[JS\] mini: stopSpeaking$' 10 >/dev/null
wait_for_log '^\[JS\] windows: onMiniClosed$' 10 >/dev/null
for _ in $(seq 50); do
  xdotool search --all --onlyvisible --pid "$APP_PID" --name '小窗' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --all --onlyvisible --pid "$APP_PID" --name '小窗' >/dev/null 2>&1 && fail "the mini window is still shown"

# Opened again, then closed from its own page.
run_in_page 'NativeBridge.miniWindow(true, false, "book-3")'
wait_for_log '^\[JS\] mini: ready book-3$' 20 >/dev/null
run_in_mini 'NativeBridge.miniWindow(false, false, "")'
wait_for_count '^\[KivApp\] 小窗已关闭$' 2 10
wait_for_count '^\[JS\] mini: stopSpeaking$' 2 10
wait_for_count '^\[JS\] windows: onMiniClosed$' 2 10
kill -0 "$APP_PID" || fail "the app ended with the mini window"
state=$(probe_state)
[[ "$state" == *" visible=1 "* ]] || fail "the main window is not shown: $state"
echo "mini window opened, placed, pinned, re-targeted and closed from both kernels"

#!/usr/bin/env bash
# The kernel's always-on-top and chrome commands change the main window; the window keeps its
# minimum size.
source "$(dirname "$0")/lib.sh"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
state=$(probe_state)
[[ "$state" == *" title-hidden=0 "* ]] || fail "unexpected initial state: $state"
id=$(main_window_id)

# wait_above 1|0: until the window manager reports the window kept above, or no longer.
wait_above() {
  for _ in $(seq 50); do
    if xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; then [[ $1 == 1 ]] && return 0
    else [[ $1 == 0 ]] && return 0; fi
    sleep 0.1
  done
  fail "the window's keep-above state is not $1: $(xprop -id "$id" _NET_WM_STATE)"
}
wait_above 0
run_in_page 'NativeBridge.alwaysOnTop(true)'
wait_above 1
run_in_page 'NativeBridge.alwaysOnTop(false)'
wait_above 0

run_in_page 'NativeBridge.chrome(false)'
state=$(wait_for_bar 247,247,247)
[[ "$state" == *" title-hidden=1 bar=247,247,247 "* ]] || fail "light chrome not applied: $state"
screenshot chrome-light
# A chrome command without "dark" means dark.
run_in_page 'window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "chrome", args: {}}))'
state=$(wait_for_bar 18,18,20)
[[ "$state" == *" title-hidden=1 bar=18,18,20 "* ]] || fail "dark chrome not applied: $state"
screenshot chrome-dark

xdotool windowsize --sync "$id" 400 300 || true
sleep 0.5
state=$(probe_state)
[[ "$state" =~ content=([0-9]+)x([0-9]+) ]] || fail "no content size: $state"
((BASH_REMATCH[1] >= 860 && BASH_REMATCH[2] >= 560)) || fail "the window shrank below 860x560: $state"
echo "always-on-top and chrome applied from the page; minimum size kept"

#!/usr/bin/env bash
# The embedded browser pane over the sample kernel: the frame for a reserved rectangle, the
# fallback frame with one ask for three tiny rectangles, a bare host loaded over https, its
# navigation reaching the kernel, back, hide, and a symbolic link planted at the log's path.
source "$(dirname "$0")/lib.sh"

site="$E2E_HOME/site"
mkdir -p "$site"
printf '<!doctype html><meta charset="utf-8"><title>Page A</title><a href="b.html">to b</a>\n' >"$site/a.html"
printf '<!doctype html><meta charset="utf-8"><title>Page B</title><p>b\n' >"$site/b.html"
serve_folder "$site"

# The pane's log is planted as a link to a file of the user's: it must be neither followed nor
# replaced.
export PROBE_BROWSER_LOG="$E2E_HOME/kiv-browser.log"
printf 'precious\n' >"$E2E_HOME/precious.txt"
ln -s "$E2E_HOME/precious.txt" "$PROBE_BROWSER_LOG"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
# The kernel answers the shell's asks with a rectangle of the test's choosing, and counts them.
run_in_page 'window.__asks = 0; window.__rect = null; window.KivBrowser = { reportRect: function () {
  window.__asks++; jlog("asked " + window.__asks); if (window.__rect) NativeBridge.browser("frame", window.__rect, ""); } };
  function jlog(m) { window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "test: " + m}})); }
  window.jlog = jlog;
  for (var i = 0; i < 3; i++) NativeBridge.browser("show", {x: 0, y: 0, w: 5, h: 5}, "");'
wait_for_log '^\[JS\] test: asked 1$' 10 >/dev/null
wait_for_log '^\[JS\] windows: nav done about:blank title= back=false forward=false$' 20 >/dev/null
state=$(probe_state)
[[ "$state" == *" content=1200x800 pane=0,160,1200x640 pane-visible=1"* ]] || fail "no fallback frame: $state"
# Three tiny rectangles in a row: ignored, and the kernel is asked once.
sleep 0.5
asked_before=$(count_log '^\[JS\] test: asked ')
run_in_page 'window.__asks = 0; for (var i = 0; i < 3; i++) NativeBridge.browser("frame", {x: 0, y: 0, w: 800, h: 20}, "");'
wait_for_log '^\[JS\] test: asked 1$' 10 >/dev/null
sleep 1
[[ $(count_log '^\[JS\] test: asked ') -eq $((asked_before + 1)) ]] ||
  fail "not one ask for three tiny rectangles: $(grep 'test: asked' "$APP_LOG")"

# The reserved rectangle of x 0, y 100, w 800, h 500: the pane covers it but its top 24 points.
run_in_page 'window.__rect = {x: 0, y: 100, w: 800, h: 500};
  NativeBridge.browser("load", window.__rect, "127.0.0.1:'"$SITE_PORT"'/a.html")'
# No TLS on the test site: the bare host got "https://", which fails there; the kernel hears it.
wait_for_log "^\[JS\] windows: nav start https://127\.0\.0\.1:$SITE_PORT/a\.html " 20 >/dev/null
wait_for_log "^\[JS\] windows: nav fail .* err=.*TLS" 20 >/dev/null
run_in_page 'NativeBridge.browser("load", window.__rect, "http://127.0.0.1:'"$SITE_PORT"'/a.html")'
wait_for_log "^\[JS\] windows: nav done http://127\.0\.0\.1:$SITE_PORT/a\.html title=(Page A)? back=(true|false) forward=false$" 20 >/dev/null
state=$(probe_state)
[[ "$state" == *" pane=0,124,800x476 pane-visible=1"* ]] || fail "pane not on the reserved rectangle: $state"
sleep 0.5
screenshot browser-pane

run_in_page 'NativeBridge.browser("load", null, "http://127.0.0.1:'"$SITE_PORT"'/b.html")'
wait_for_log "^\[JS\] windows: nav done http://127\.0\.0\.1:$SITE_PORT/b\.html title=(Page B)? back=true forward=false$" 20 >/dev/null
run_in_page 'NativeBridge.browser("back")'
wait_for_log "^\[JS\] windows: nav done http://127\.0\.0\.1:$SITE_PORT/a\.html title=(Page A)? back=(true|false) forward=true$" 20 >/dev/null
run_in_page 'NativeBridge.browser("close")'
for _ in $(seq 30); do state=$(probe_state); [[ "$state" == *" pane-visible=0"* ]] && break; sleep 0.1; done
[[ "$state" == *" pane-visible=0"* ]] || fail "the pane was not hidden: $state"

[[ -L "$PROBE_BROWSER_LOG" ]] || fail "the planted link was replaced"
[[ "$(cat "$E2E_HOME/precious.txt")" == "precious" ]] || fail "the link's target was written: $(cat "$E2E_HOME/precious.txt")"
echo "pane placed, fallback frame with one ask, https for a bare host, navigation reported, log link left alone"

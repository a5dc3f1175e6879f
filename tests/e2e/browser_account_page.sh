#!/usr/bin/env bash
# A page of the account service opened in the browser pane goes out signed in: the sign-in
# cookie is copied from the client's jar into the web views' store before the pane loads it, even
# after the store has lost it.
source "$(dirname "$0")/lib.sh"

export PROBE_ACCOUNT=1
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
service=$(wait_for_log '^\[probe\] account service ' 10 | sed 's/^\[probe\] account service //')

# Signed in, then the web store is emptied: only the client's jar still holds the cookie.
run_in_page 'function jlog(m) { window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: m}})); }
  const probed = {};
  window.__probeDone = (tag) => probed[tag] && probed[tag]();
  const probe = (kind, tag) => new Promise((r) => { probed[tag] = r; jlog(kind + " " + tag); });
  window.__probe = probe;
  (async () => {
    await NativeBridge.account.login("reader", "s3cret-pw");
    await probe("probe-clear-cookies", "cleared");
    await probe("probe-cookies", "before-page");
    NativeBridge.browser("load", {x: 0, y: 100, w: 800, h: 500}, "'"$service"'/pane-page");
  })().catch((e) => jlog("test: error " + e.message));'
wait_for_log "^\[JS\] windows: nav (done|fail) $service/pane-page " 30 >/dev/null
run_in_page 'window.__probe("probe-cookies", "after-page")'
wait_for_log '^\[probe\] service after-page ' 20 >/dev/null

before=$(grep -m1 '^\[probe\] cookies before-page ' "$APP_LOG")
[[ "$before" == *'"name":"lj_session"'* ]] && fail "the web store still held the sign-in cookie: $before"
requests=$(grep -m1 '^\[probe\] service after-page ' "$APP_LOG" | sed 's/^\[probe\] service after-page //')
cookie=$(python3 -c 'import json, sys
pages = [r for r in json.loads(sys.argv[1]) if r["target"] == "/pane-page"]
print(pages[0]["cookie"] if len(pages) == 1 else "requests: %d" % len(pages))' "$requests")
[[ "$cookie" == *"lj_session=tok-"* ]] || fail "the pane asked for the service page without the sign-in cookie: $cookie"
echo "the service page in the pane went out with the mirrored sign-in cookie ($cookie)"

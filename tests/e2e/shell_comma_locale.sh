#!/usr/bin/env bash
# Under a locale whose decimal separator is a comma, the numbers the shell writes into CSS and
# into the page's JSON keep their full stop: the window chrome takes its colours, and the pack
# listing shows "1.50 GB".
source "$(dirname "$0")/lib.sh"

locale -a | grep -qx 'de_DE.utf8' || fail "the locale de_DE.UTF-8 is missing: scripts/install-deps.sh generates it"
mkdir -p "$APP_DATA/assets/llm"
truncate -s 1536M "$APP_DATA/assets/llm/weights.gguf"  # sparse: its size is what counts
LC_ALL=de_DE.UTF-8 start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
tr '\0' '\n' <"/proc/$APP_PID/environ" | grep -qx 'LC_ALL=de_DE.UTF-8' || fail "the app does not run under de_DE.UTF-8"

run_in_page 'NativeBridge.chrome(false)'
state=$(wait_for_bar 247,247,247)
[[ "$state" == *" bar=247,247,247 "* ]] || fail "light chrome not applied: $state"
run_in_page 'NativeBridge.chrome(true)'
state=$(wait_for_bar 18,18,20)
[[ "$state" == *" bar=18,18,20 "* ]] || fail "dark chrome not applied: $state"
screenshot comma-locale-dark

run_in_page '__KIV_ASSETS.list().then(function (r) {
  var llm = r.packs.filter(function (p) { return p.id === "llm"; })[0];
  window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "llm used " + llm.used}}));
});'
line=$(wait_for_log '^\[JS\] llm used ' 10)
[[ "$line" == "[JS] llm used 1.50 GB" ]] || fail "unexpected size text: $line"
echo "CSS colours and JSON numbers keep their full stop under de_DE.UTF-8"

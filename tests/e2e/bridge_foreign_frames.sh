#!/usr/bin/env bash
# The bridge answers only the kernel. A page of another local server, shown in a frame of the
# kernel and then at the top level, posts to the "kiv" handler directly and through a copy of
# the page script (built for its own origin, with a secret that is not this run's): nothing is
# answered, nothing happens, and each page load logs the drop once. The kernel's main frame and
# a same-origin sub-frame are answered as before.
source "$(dirname "$0")/lib.sh"

record_desktop_opens
site_root="$E2E_HOME/site"
mkdir -p "$site_root"
serve_folder "$site_root"
site="http://127.0.0.1:$SITE_PORT"
"$E2E_BUILD_DIR/tests/bridge/page_script_dump" \
  "{\"kernelOrigins\":[\"$site\"],\"secret\":\"0000000000000000000000000000000000000000000000000000000000000000\"}" \
  >"$site_root/copied.js"
cat >"$site_root/foreign.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>foreign</title>
<p>另一个本地服务的页面</p>
<script src="copied.js"></script>
<script>
var where = window.top === window ? "top" : "frame";
function raw(message) {
  try { window.webkit.messageHandlers.kiv.postMessage(JSON.stringify(message)); } catch (e) {}
}
raw({id: "foreign-save", method: "saveFile", args: {name: "foreign.txt", base64: "eA=="}});
raw({method: "openURL", args: {url: "https://example.com/foreign-" + where}});
raw({id: "foreign-llm", method: "llmStart", args: {model: "qwen"}});
raw({id: "foreign-unknown", method: "noSuchMethod", args: {}});
raw({method: "jlog", args: {msg: "foreign jlog " + where}});
if (window.NativeBridge) {
  NativeBridge.saveFile("copied.txt", "eA==");
  NativeBridge.openURL("https://example.com/copied-" + where);
  if (window.__KIV_LLM) __KIV_LLM.start("qwen");
  console.error("foreign copied script " + where);
}
if (where === "frame") setTimeout(function () { parent.postMessage("foreign done", "*"); }, 300);
</script>
HTML

www=$(kernel_tree foreign)
cat >"$www/sub.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>sub</title>
<script>
NativeBridge.openURL("https://example.com/kernel-sub-frame");
console.error("sub frame bridge " + typeof window.NativeBridge);
parent.postMessage("sub done", "*");
</script>
HTML
cat >"$www/index.html" <<HTML
<!doctype html><meta charset="utf-8"><title>kernel</title>
<style>iframe{width:45%;height:200px;border:2px solid #888}</style>
<h1>内核与外来页面</h1>
<script>
function jlog(m) { console.error(m); }
// Every reply the shell evaluates passes here; replies are evaluated in the main frame.
var pageFinish = window.__kivFinish;
window.__kivFinish = function (id, ok, value) { jlog("finish " + id + " " + ok); return pageFinish(id, ok, value); };
var waiting = {"foreign done": true, "sub done": true};
window.addEventListener("message", function (e) {
  delete waiting[e.data];
  if (Object.keys(waiting).length === 0) setTimeout(function () { jlog("frames done"); }, 1500);
});
__KIV_ASSETS.list().then(function (r) { jlog("main frame list " + r.packs.length); });
</script>
<iframe src="$site/foreign.html"></iframe>
<iframe src="sub.html"></iframe>
HTML

start_app "$E2E_HOME/foreign/bin/shell_probe_harness"
wait_for_log '^\[JS\] console\.error: frames done$' 60 >/dev/null
screenshot bridge-foreign-frame
drop='^\[KivBridge\] 已丢弃不带本次运行凭据的消息'
[[ $(count_log "$drop") -eq 1 ]] || fail "the frame's posts were not dropped and logged once"
run_in_page "location.href = '$site/foreign.html';"
wait_for_log "^\\[KivApp\\] 页面加载完成: $site/foreign\\.html$" 30 >/dev/null
wait_for_count "$drop" 2 10
sleep 2
screenshot bridge-foreign-top

grep -qxF "[JS] console.error: main frame list 2" "$APP_LOG" || fail "the kernel's own call was not answered"
grep -qxF "[JS] console.error: finish r1 true" "$APP_LOG" || fail "the kernel's reply did not arrive"
[[ $(count_log '^\[JS\] console\.error: finish ') -eq 1 ]] || fail "a foreign message was answered: $(grep finish "$APP_LOG")"
grep -qxF "[JS] console.error: sub frame bridge object" "$APP_LOG" || fail "the same-origin sub-frame lost the bridge"
[[ "$(cat "$OPENED" 2>/dev/null)" == "https://example.com/kernel-sub-frame" ]] ||
  fail "the desktop was asked for: $(cat "$OPENED" 2>/dev/null)"
grep -E 'foreign|copied' "$APP_LOG" | grep -v '^\[KivApp\] 页面加载完成' && fail "a foreign page left a trace in the log"
[[ $(count_log "$drop") -eq 2 ]] || fail "expected one logged drop per page load"
windows=$(xdotool search --onlyvisible --pid "$APP_PID" --name '.' 2>/dev/null | wc -l)
[[ "$windows" -eq 1 ]] || fail "a foreign saveFile opened a panel ($windows windows)"
grep -qE '[0-9a-f]{64}' "$APP_LOG" && fail "the log holds something like the run's secret"
echo "foreign frames and pages reach nothing; the kernel and its sub-frame are answered"

#!/usr/bin/env bash
# A page fetched through the proxy is served from the kernel's own origin. Shown in a frame of the
# kernel it must not run as the kernel: it cannot read the kernel's storage nor reach the bridge.
# The same page from the kernel's own files (a control) does both, which shows the probe works;
# the kernel's fetch() of the proxied page still reads it.
source "$(dirname "$0")/lib.sh"

site_root="$E2E_HOME/site"
mkdir -p "$site_root"
cat >"$site_root/probe.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>site</title>
<p>书源页面</p>
<script>
var where = location.pathname.indexOf("/__kiv_proxy") === 0 ? "proxied" : location.pathname;
var found = [];
try { found.push("storage=" + localStorage.getItem("kernel-secret")); } catch (e) { found.push("storage:" + e.name); }
try {
  window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "bridge reached from " + where}}));
  found.push("bridge=yes");
} catch (e) { found.push("bridge:" + e.name); }
try {
  var open = indexedDB.open("kernel-db");
  open.onsuccess = function () {
    var get = open.result.transaction("books").objectStore("books").get(1);
    get.onsuccess = function () { parent.postMessage("ran " + where + " " + found.join(" ") + " db=" + (get.result && get.result.title), "*"); };
    get.onerror = function () { parent.postMessage("ran " + where + " " + found.join(" ") + " db:error", "*"); };
  };
  open.onerror = function () { parent.postMessage("ran " + where + " " + found.join(" ") + " db:" + open.error.name, "*"); };
} catch (e) { parent.postMessage("ran " + where + " " + found.join(" ") + " db:" + e.name, "*"); }
</script>
HTML
serve_folder "$site_root"
site_port=$SITE_PORT

www=$(kernel_tree sandbox)
cp "$site_root/probe.html" "$www/control.html"
cat >"$www/index.html" <<HTML
<!doctype html><meta charset="utf-8"><title>sandbox</title>
<style>iframe{width:45%;height:300px;border:2px solid #888}</style>
<h1>代理沙箱</h1>
<script>
function jlog(m){window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method:"jlog",args:{msg:m}}));}
var proxied = "/__kiv_proxy?url=" + encodeURIComponent("http://127.0.0.1:$site_port/probe.html");
window.addEventListener("message", function (e) { jlog("frame says: " + e.data); });
function frame(src, then) {
  var f = document.createElement("iframe");
  f.onload = function () {
    var access;
    try { access = f.contentDocument ? "readable" : "null"; } catch (e) { access = e.name; }
    jlog("frame " + src.slice(0, 12) + " loaded, document " + access);
    then();
  };
  f.src = src;
  document.body.appendChild(f);
}
localStorage.setItem("kernel-secret", "书架");
var open = indexedDB.open("kernel-db", 1);
open.onupgradeneeded = function () { open.result.createObjectStore("books", {keyPath: "id"}); };
open.onsuccess = function () {
  var tx = open.result.transaction("books", "readwrite");
  tx.objectStore("books").put({id: 1, title: "红楼梦"});
  tx.oncomplete = function () {
    frame("control.html", function () {
      frame(proxied, function () {
        fetch(proxied).then(function (r) {
          return r.text().then(function (text) {
            jlog("fetch " + r.status + " " + r.headers.get("Content-Security-Policy") + " " +
                 r.headers.get("X-Content-Type-Options") + " " + (text.indexOf("书源页面") >= 0 ? "body" : "no body"));
          });
        }).catch(function (e) { jlog("fetch failed " + e); });
        setTimeout(function () { jlog("settled"); }, 2000);
      });
    });
  };
};
</script>
HTML
start_app "$E2E_HOME/sandbox/bin/shell_probe_harness"
wait_for_log '^\[JS\] frame says: ran /control\.html ' 60 >/dev/null
control=$(grep -E '^\[JS\] frame says: ran /control\.html ' "$APP_LOG")
[[ "$control" == "[JS] frame says: ran /control.html storage=书架 bridge=yes db=红楼梦" ]] ||
  fail "the probe page does not see what the kernel has: $control"
grep -qx '\[JS\] bridge reached from /control.html' "$APP_LOG" || fail "the control page did not reach the bridge"

wait_for_log '^\[JS\] settled$' 30 >/dev/null
line=$(grep -E '^\[JS\] frame /__kiv_proxy loaded, document ' "$APP_LOG") || fail "the proxied frame did not load"
[[ "$line" == "[JS] frame /__kiv_proxy loaded, document null" ]] || fail "the kernel reaches into the proxied frame: $line"
grep -E '^\[JS\] (frame says: ran proxied|bridge reached from proxied)' "$APP_LOG" &&
  fail "the proxied page ran with the kernel's rights"
fetched=$(grep -E '^\[JS\] fetch ' "$APP_LOG")
[[ "$fetched" == "[JS] fetch 200 sandbox nosniff body" ]] || fail "the kernel's fetch through the proxy: $fetched"
screenshot proxy-sandbox
echo "the proxied page is shown without the kernel's storage or bridge; fetch still reads it"

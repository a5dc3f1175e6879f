#!/usr/bin/env bash
# The web processes run in WebKit's bubblewrap sandbox: the web process sits in its own mount
# namespace, sees the kernel's folder read-only and not the user's files, and the kernel still
# loads, is answered by the bridge, imports through the shell's file chooser and draws Chinese
# text. The file-system fallback loads inside the sandbox too. Where no sandbox can be made, the
# app says so once and runs the web process unconfined.
source "$(dirname "$0")/lib.sh"

# web_processes PID: the WebKitWebProcess programs below PID (bwrap starts them), one a line.
web_processes() {
  local child
  for child in $(pgrep -P "$1"); do
    [[ "$(cat "/proc/$child/comm" 2>/dev/null)" == WebKitWebProces ]] && echo "$child"
    web_processes "$child"
  done
}

# web_process: the one web process of the running app, once it is there. The page's first
# navigation may swap processes, and the process left behind takes a moment to end.
web_process() {
  local found=""
  for _ in $(seq 100); do
    found=$(web_processes "$APP_PID")
    if [[ -n "$found" && $(wc -l <<<"$found") -eq 1 ]]; then
      echo "$found"
      return 0
    fi
    sleep 0.1
  done
  [[ -n "$found" ]] && fail "more than one web process: $found"
  fail "no web process below the app"
}

mount_ns() { readlink "/proc/$1/ns/mnt"; }

# write_kernel FOLDER [pick]: a kernel that logs where it came from and asks the bridge once;
# with "pick", then opens the import chooser.
write_kernel() {
  local then=""
  [[ "${2:-}" == pick ]] && then="NativeBridge.pickFiles();"
  cat >"$1/index.html" <<HTML
<!doctype html><meta charset="utf-8"><title>sandbox</title>
<h1 style="font-size:40px">沙箱里的内核：书架与朗读</h1>
<script>
function jlog(m) { window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: m}})); }
window.KivNative = {
  onFilesPicked: async function (list) {
    for (const entry of list) {
      const answer = await fetch(entry.url);
      jlog("fetched " + entry.name + " " + answer.status + " " + JSON.stringify(await answer.text()));
    }
  }
};
window.addEventListener("load", function () {
  jlog("origin " + location.protocol);
  NativeBridge.browserDir.get().then(function (dir) { jlog("bridge answered " + (typeof dir)); $then },
                                     function (e) { jlog("bridge refused " + e.message); });
});
</script>
HTML
}

# --- With the sandbox: served kernel, bridge, import through the chooser.
tree="$E2E_HOME/tree"
books="$E2E_HOME/books"
mkdir -p "$tree/share/lanjuan/www" "$books"
copy_app "$tree"
write_kernel "$tree/share/lanjuan/www" pick
printf '第一本书\n' >"$books/first.txt"

start_wm
start_app "$tree/bin/lanjuan"
wait_for_log '^\[JS\] bridge answered string$' 90 >/dev/null
grep -qxF '[JS] origin http:' "$APP_LOG" || fail "the kernel was not served"
grep -qxF '[KivApp] 网页进程沙箱已开启（/usr/bin/bwrap）' "$APP_LOG" || fail "the sandbox was not turned on"
web=$(web_process)
[[ "$(mount_ns "$web")" != "$(mount_ns "$APP_PID")" ]] || fail "the web process shares the app's mount namespace"
kernel=$(cd "$tree/share/lanjuan/www" && pwd)
[[ -f "/proc/$web/root$kernel/index.html" ]] || fail "the kernel's folder is not inside the sandbox"
# The kernel's folder is mounted read-only (mountinfo: mount point is field 5, options field 6).
options=$(awk -v at="$kernel" '$5 == at { print $6 }' "/proc/$web/mountinfo" | tail -1)
[[ ",$options," == *,ro,* ]] || fail "the kernel's folder is mounted with options '$options'"
[[ ! -e "/proc/$web/root$books/first.txt" ]] || fail "the web process sees the user's files"

# The chooser runs in the shell; the web process only fetches the copy from the server.
choose_all_in "$books"
wait_for_log '^\[JS\] fetched first\.txt ' 30 | grep -qxF '[JS] fetched first.txt 200 "第一本书\n"' \
  || fail "the imported book was not fetched"
copy=$(find "$APP_DATA/import" -name '*-first.txt' | head -1)
[[ -n "$copy" ]] || fail "no imported copy"
[[ ! -e "/proc/$web/root$copy" ]] || fail "the web process sees the import folder"
[[ ! -e "/proc/$web/root$APP_DATA/WebKit/cookies.sqlite" ]] || fail "the web process sees the cookie database"
sleep 1
screenshot web-sandbox-served
stop_app

# --- With the sandbox: the sample kernel, its mini window and the browser pane over a site.
site="$E2E_HOME/site"
mkdir -p "$site"
printf '<!doctype html><meta charset="utf-8"><title>站点</title><h1>浏览器窗格里的网页</h1>\n' >"$site/a.html"
serve_folder "$site"
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
# Room beside the main window, so that the mini window shows whole on the screenshot.
xdotool windowsize --sync "$(main_window_id)" 860 600 && xdotool windowmove --sync "$(main_window_id)" 0 0
run_in_page 'NativeBridge.miniWindow(true, false, "沙箱")'
wait_for_log '^\[JS\] mini: ready 沙箱$' 30 >/dev/null
run_in_page 'NativeBridge.browser("load", {x: 0, y: 100, w: 800, h: 500}, "http://127.0.0.1:'"$SITE_PORT"'/a.html")'
wait_for_log "^\[JS\] windows: nav done http://127\.0\.0\.1:$SITE_PORT/a\.html " 30 >/dev/null
sleep 1
screenshot web-sandbox-every-view
webs=$(web_processes "$APP_PID")
[[ -n "$webs" ]] || fail "no web process below the app"
for web in $webs; do
  [[ "$(mount_ns "$web")" != "$(mount_ns "$APP_PID")" ]] || fail "web process $web shares the app's mount namespace"
done
echo "$(wc -w <<<"$webs") web processes for the kernel, the mini window and the pane, all confined"
stop_app

# --- With the sandbox: the file-system fallback reads the kernel's folder inside it.
www=$(kernel_tree fallback)
write_kernel "$www"
PROBE_NO_SOCKET=1 start_app "$E2E_HOME/fallback/bin/shell_probe_harness"
wait_for_log '^\[KivApp\] ⚠️ HTTP 服务未就绪，回退 file:// 加载$' 30 >/dev/null
wait_for_log '^\[JS\] bridge answered string$' 90 >/dev/null
grep -qxF '[JS] origin file:' "$APP_LOG" || fail "the kernel was not loaded from its folder"
grep -qxF '[KivApp] 网页进程沙箱已开启（/usr/bin/bwrap）' "$APP_LOG" || fail "the sandbox was not turned on"
web=$(web_process)
[[ "$(mount_ns "$web")" != "$(mount_ns "$APP_PID")" ]] || fail "the web process shares the app's mount namespace"
stop_app

# --- Without a usable bubblewrap: said once, and the web process runs as before.
missing="$E2E_HOME/no-bwrap"
write_kernel "$tree/share/lanjuan/www"
LANJUAN_BWRAP="$missing" start_app "$tree/bin/lanjuan"
wait_for_log '^\[JS\] bridge answered string$' 90 >/dev/null
[[ $(count_log "^\[KivApp\] ⚠️ 无法创建网页进程沙箱（$missing: .+），网页进程在沙箱外运行$") -eq 1 ]] \
  || fail "the missing sandbox was not reported exactly once"
[[ $(count_log '网页进程沙箱') -eq 1 ]] || fail "more than one line about the sandbox"
web=$(web_process)
[[ "$(mount_ns "$web")" == "$(mount_ns "$APP_PID")" ]] || fail "the web process was confined after all"
screenshot web-sandbox-unavailable
stop_app

# --- WebKit's own bubblewrap failing (a private mount namespace puts /bin/false in its place):
# WebKit would end the app at the first web process; the probe keeps it unconfined instead.
if unshare -m --propagation private true 2>/dev/null; then
  start_app unshare -m --propagation private sh -c 'mount --bind /bin/false /usr/bin/bwrap && exec "$0"' "$tree/bin/lanjuan"
  wait_for_log '^\[JS\] bridge answered string$' 90 >/dev/null
  grep -qxF '[KivApp] ⚠️ 无法创建网页进程沙箱（/usr/bin/bwrap 退出码 1），网页进程在沙箱外运行' "$APP_LOG" \
    || fail "the failing bubblewrap was not reported"
  web=$(web_process)
  [[ "$(mount_ns "$web")" == "$(mount_ns "$APP_PID")" ]] || fail "the web process was confined after all"
else
  echo "no private mount namespace here: WebKit's own failing bubblewrap not shown"
fi
echo "web processes confined in their own mount namespace, fallback too; unconfined when bwrap is missing or fails"

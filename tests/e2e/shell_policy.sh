#!/usr/bin/env bash
# Navigation policy in the main web view: a script's outside navigation is refused, a clicked
# outside link goes to the desktop (a recording stand-in here), a clicked link of another
# scheme is refused without reaching the desktop, and another port of 127.0.0.1 loads (without
# the bridge).
source "$(dirname "$0")/lib.sh"

record_desktop_opens
other_root="$E2E_HOME/other"
mkdir -p "$other_root"
cat >"$other_root/index.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>other</title>
<script>window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method:"jlog",args:{msg:"other port page " + location.port}}));</script>
HTML
serve_folder "$other_root"
other_port=$SITE_PORT

www=$(kernel_tree policy)
cat >"$www/index.html" <<HTML
<!doctype html><meta charset="utf-8"><title>policy</title>
<style>html,body{margin:0;height:100%} #out{position:fixed;inset:0;display:block;background:#eef}</style>
<a id="out" href="https://example.com/clicked">outside link</a>
<a id="ftp" href="ftp://example.com/file"></a>
<script>
function jlog(m){window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method:"jlog",args:{msg:m}}));}
document.getElementById("out").addEventListener("click", function () {
  jlog("clicked");
  setTimeout(function () { jlog("still on kernel " + location.href); location.href = "http://127.0.0.1:$other_port/"; }, 800);
});
window.addEventListener("load", function () {
  location.href = "https://example.org/scripted";
  setTimeout(function () {
    document.getElementById("ftp").click();
    setTimeout(function () { jlog("ready for click " + location.href); }, 300);
  }, 300);
});
</script>
HTML
start_wm
start_app "$E2E_HOME/policy/bin/shell_probe_harness"
wait_for_log '^\[KivApp\] 拦截导航: https://example\.org/scripted$' 60 >/dev/null
wait_for_log '^\[KivApp\] 拦截导航: ftp://example\.com/file$' 10 >/dev/null
line=$(wait_for_log '^\[JS\] ready for click ' 10)
[[ "$line" =~ ^\[JS\]\ ready\ for\ click\ http://127\.0\.0\.1:[0-9]+/$ ]] || fail "the kernel left its server: $line"

read -r x y w h < <(xdotool getwindowgeometry --shell "$(main_window_id)" | awk -F= '/^X=/{x=$2}/^Y=/{y=$2}/^WIDTH=/{w=$2}/^HEIGHT=/{h=$2} END{print x, y, w, h}')
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
wait_for_log '^\[KivApp\] 外部链接转系统浏览器: https://example\.com/clicked$' 10 >/dev/null
for _ in $(seq 50); do [[ -s "$OPENED" ]] && break; sleep 0.1; done
[[ "$(cat "$OPENED" 2>/dev/null)" == "https://example.com/clicked" ]] || fail "the desktop got: $(cat "$OPENED" 2>/dev/null)"
wait_for_log '^\[JS\] still on kernel http://127\.0\.0\.1:[0-9]+/$' 10 >/dev/null

wait_for_log "^\[KivApp\] 页面加载完成: http://127\.0\.0\.1:$other_port/$" 20 >/dev/null
# It loads, but it is not the kernel: its post to the bridge is dropped.
wait_for_log '^\[KivBridge\] 已丢弃不带本次运行凭据的消息' 10 >/dev/null
grep -q "other port page" "$APP_LOG" && fail "the other port's page reached the bridge"
[[ $(wc -l <"$OPENED") -eq 1 ]] || fail "the desktop was asked more than once: $(cat "$OPENED")"
grep -q '页面加载失败' "$APP_LOG" && fail "a refused navigation was reported as a failed load"
echo "outside navigations refused or handed to the desktop; another local port loads"

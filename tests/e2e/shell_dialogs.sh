#!/usr/bin/env bash
# alert, confirm and prompt answered from the keyboard in the shell's dialogs.
source "$(dirname "$0")/lib.sh"

www=$(kernel_tree dialogs)
cat >"$www/index.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>dialogs</title>
<script>
function jlog(m){window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method:"jlog",args:{msg:m}}));}
window.addEventListener("load", function () {
  setTimeout(function () {
    jlog("alert " + String(alert("第一条提醒")));
    jlog("confirm-yes " + confirm("确认吗？"));
    jlog("confirm-no " + confirm("再确认？"));
    jlog("prompt-typed " + JSON.stringify(prompt("名字？", "默认")));
    jlog("prompt-cancel " + JSON.stringify(prompt("取消这个", "x")));
    jlog("prompt-empty " + JSON.stringify(prompt("空的")));
  }, 200);
});
</script>
HTML
start_wm
start_app "$E2E_HOME/dialogs/bin/shell_probe_harness"
dialog='^\[probe\] window added: GtkMessageDialog 岚卷$'

answer() {  # answer N KEYS...: waits for the N-th dialog, then presses the keys in it.
  local n="$1"
  shift
  wait_for_count "$dialog" "$n" 30
  sleep 0.3
  xdotool key --clearmodifiers "$@"
}
answer 1 Return
wait_for_log '^\[JS\] alert undefined$' 10 >/dev/null
answer 2 Return
wait_for_log '^\[JS\] confirm-yes true$' 10 >/dev/null
answer 3 Escape
wait_for_log '^\[JS\] confirm-no false$' 10 >/dev/null
wait_for_count "$dialog" 4 30
sleep 0.3
screenshot prompt-dialog
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "typed words"
xdotool key --clearmodifiers Return
wait_for_log '^\[JS\] prompt-typed "typed words"$' 10 >/dev/null
answer 5 Escape
wait_for_log '^\[JS\] prompt-cancel null$' 10 >/dev/null
answer 6 Return
wait_for_log '^\[JS\] prompt-empty ""$' 10 >/dev/null
echo "alert, confirm and prompt answered from the keyboard"

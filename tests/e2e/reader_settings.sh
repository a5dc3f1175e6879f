#!/usr/bin/env bash
# The settings show the shell's services that answer: the download folder (changed through a
# picked path and put back to the default) and the extension packs.
source "$(dirname "$0")/lib.sh"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
run_in_page 'document.getElementById("settings-button").click()'
line=$(wait_for_log '^\[JS\] settings: ' 30)
for want in 下载文件夹 扩展资源; do [[ "$line" == *"$want"* ]] || fail "settings lack $want: $line"; done
sleep 0.5
text=$(probe_text)
[[ "$text" == *"/岚卷|"* ]] || fail "the default download folder is not shown: $text"
[[ "$text" == *"语音"* || "$text" == *"AI"* ]] || fail "the packs are not listed: $text"
screenshot reader-settings

mkdir -p "$E2E_HOME/downloads here"
run_in_page "KivNative.onPathPicked('dlDir', '$E2E_HOME/downloads here')"
wait_for_log "^\\[JS\\] settings: download folder $E2E_HOME/downloads here\$" 10 >/dev/null
[[ "$(probe_text)" == *"$E2E_HOME/downloads here"* ]] || fail "the new folder is not shown"
grep -q '"kivDownloadDir": *"'"$E2E_HOME"'/downloads here"' "$XDG_CONFIG_HOME/VadIruzoz/settings.json" ||
  fail "the folder was not stored: $(cat "$XDG_CONFIG_HOME/VadIruzoz/settings.json")"
run_in_page '[...document.querySelectorAll("#settings-list button")].find(b => b.textContent === "恢复默认").click()'
wait_for_log '^\[JS\] settings: download folder .*/岚卷$' 10 >/dev/null
echo "settings: download folder changed and restored, packs listed"

#!/usr/bin/env bash
# The launch purges imported copies older than a day without following links, and the sample
# kernel's storage panel lists the eight categories and clears one with its button.
source "$(dirname "$0")/lib.sh"

import="$APP_DATA/import"
outside="$E2E_HOME/outside"
mkdir -p "$import" "$outside"
printf 'keep me' >"$outside/book.epub"
printf 'fresh copy' >"$import/fresh.txt"
printf 'an hour old' >"$import/hour.txt"
printf 'two days old' >"$import/stale.txt"
ln -s "$outside/book.epub" "$import/stale-link"
ln -s "$outside" "$import/stale-folder-link"
touch -d '5 minutes ago' "$import/fresh.txt"
touch -d '1 hour ago' "$import/hour.txt"
touch -h -d '2 days ago' "$import/stale.txt" "$import/stale-link" "$import/stale-folder-link" "$outside/book.epub"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
open_console
listed=$(wait_for_log '^\[JS\] storage: listed ' 90)
for _ in $(seq 50); do [[ -e "$import/stale.txt" || -L "$import/stale-link" ]] || break; sleep 0.1; done
[[ ! -e "$import/stale.txt" && ! -L "$import/stale-link" && ! -L "$import/stale-folder-link" ]] || fail "stale copies left: $(ls "$import")"
[[ -e "$import/fresh.txt" && -e "$import/hour.txt" ]] || fail "recent copies purged: $(ls "$import")"
[[ "$(cat "$outside/book.epub")" == "keep me" ]] || fail "a link's target was touched"
pattern='^\[JS\] storage: listed books=[0-9]+ webCache=[0-9]+ import=[0-9]+ other=[0-9]+ voicePacks=0 llmModels=0 cookies=[0-9]+ netCache=[0-9]+$'
[[ "$listed" =~ $pattern ]] || fail "unexpected listing: $listed"

run_in_page 'document.querySelector("#storage tr[data-id=import] button").click()'
line=$(wait_for_log '^\[JS\] storage: cleared import ' 30)
# "freed" is the whole disk use before less after, so the engine writing its own files meanwhile
# moves it; what the import category keeps is exact: the 10 bytes of the recent copy.
[[ "$line" =~ ^\[JS\]\ storage:\ cleared\ import\ freed=[0-9]+\ left=10\ failed=\[\]$ ]] || fail "unexpected clear: $line"
[[ -e "$import/fresh.txt" && ! -e "$import/hour.txt" ]] || fail "the clear kept the wrong copies: $(ls "$import")"

run_in_page 'document.getElementById("storage").scrollIntoView()'
sleep 0.5
screenshot storage-panel
text=$(probe_text)
for want in 书库数据 网页缓存 导入暂存副本 其它站点数据 高级音色包 "AI 模型" 网页登录信息 网络缓存 "上次清理释放 " \
            "导入时复制的原文件（1 个）。正文与排版已经入库，这些只是没能自动删掉的副本。"; do
  [[ "$text" == *"$want"* ]] || fail "the panel lacks $want: $text"
done
echo "launch purge and storage panel verified"

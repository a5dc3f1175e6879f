#!/usr/bin/env bash
# Every load of the kernel is refused: two reloads 1.5 s apart, then the startup-error page,
# whose button starts a fresh round of loads.
source "$(dirname "$0")/lib.sh"

LOG_TIMES=1 PROBE_REFUSE=1 start_app "$E2E_BIN_DIR/shell_probe_harness"
failed='^\[KivApp\] ❌ 页面加载失败: '
wait_for_count "$failed" 3 60
t1=$(time_of "$failed" 1)
t2=$(time_of "$failed" 2)
t3=$(time_of "$failed" 3)
awk -v a="$t1" -v b="$t2" -v c="$t3" 'BEGIN { exit !((b - a) >= 1.4 && (c - b) >= 1.4) }' ||
  fail "reloads came sooner than 1.5 s after the failures: $t1 $t2 $t3"
[[ $(count_log '次重试') -eq 2 ]] || fail "more than two automatic reloads"

for _ in $(seq 50); do
  text=$(probe_text)
  [[ "$text" == *"📖 岚卷 启动异常"* ]] && break
  sleep 0.2
done
[[ "$text" == *"📖 岚卷 启动异常"* ]] || fail "the startup-error page is not shown: $text"
[[ "$text" == *"本地服务未能加载阅读内核。"* && "$text" == *"重新加载"* ]] || fail "the error page lacks its texts: $text"
screenshot startup-error
grep -q '页面加载完成' "$APP_LOG" && fail "the error page was reported as a loaded kernel"

run_in_page "document.querySelector('button').click()"
wait_for_count "$failed" 4 10
wait_for_count '^\[KivApp\] 第 1 次重试…$' 2 5
echo "two reloads, then the error page, whose button retries the kernel"

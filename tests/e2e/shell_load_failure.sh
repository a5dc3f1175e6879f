#!/usr/bin/env bash
# Every load of the kernel is refused: two reloads 1.5 s apart, then the startup-error page,
# whose button starts a fresh round of loads.
source "$(dirname "$0")/lib.sh"

# The watchdog (10 s, tested on its own) would end the round early on a machine so busy that
# the second reload is still under way by then.
PROBE_WATCHDOG_MS=60000 PROBE_REFUSE=1 start_app "$E2E_BIN_DIR/shell_probe_harness"
failed='^\[KivApp\] ❌ 页面加载失败: '
wait_for_count "$failed" 3 60
# Each reload waits 1.5 s after the failure it follows, timed where the app logged the lines.
for n in 1 2; do
  retry=$(time_of "^\[KivApp\] 第 $n 次重试…$" 1)
  next=$(time_of "$failed" $((n + 1)))
  [[ -n "$retry" && -n "$next" ]] || fail "no time for reload $n"
  ((next - retry >= 1500000)) || fail "reload $n came $(((next - retry) / 1000)) ms after its failure"
done
[[ $(count_log '次重试') -eq 2 ]] || fail "more than two automatic reloads"

text=$(wait_for_text "📖 岚卷 启动异常")
[[ "$text" == *"本地服务未能加载阅读内核。"* && "$text" == *"重新加载"* ]] || fail "the error page lacks its texts: $text"
screenshot startup-error
grep -q '页面加载完成' "$APP_LOG" && fail "the error page was reported as a loaded kernel"

run_in_page "document.querySelector('button').click()"
wait_for_count "$failed" 4 10
wait_for_count '^\[KivApp\] 第 1 次重试…$' 2 5
echo "two reloads, then the error page, whose button retries the kernel"

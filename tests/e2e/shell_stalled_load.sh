#!/usr/bin/env bash
# The server takes every request for the kernel and never answers: each load fails at its own
# time-out (2 s here instead of 60 s), is reloaded twice 1.5 s after its failure, and then the
# startup-error page stands in for the kernel.
source "$(dirname "$0")/lib.sh"

timeout_ms=2000
# The watchdog (10 s) would end the round on its own; its case is tested elsewhere.
PROBE_WATCHDOG_MS=60000 PROBE_REQUEST_TIMEOUT_MS=$timeout_ms PROBE_STALL_KERNEL=1 \
  start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[probe\] stalling on port [0-9]+$' 10 >/dev/null
timed_out='^\[KivApp\] ❌ 页面加载失败: 请求超时$'
wait_for_count "$timed_out" 3 60
[[ $(count_log '^\[probe\] stalled request held$') -ge 3 ]] || fail "fewer than three requests reached the server"
# Each reload waits 1.5 s after the failure it follows, then waits its own time-out.
for n in 1 2; do
  retry=$(time_of "^\[KivApp\] 第 $n 次重试…$" 1)
  next=$(time_of "$timed_out" $((n + 1)))
  [[ -n "$retry" && -n "$next" ]] || fail "no time for reload $n"
  ((next - retry >= 1500000 + timeout_ms * 1000)) || fail "reload $n failed $(((next - retry) / 1000)) ms after its retry line"
done
[[ $(count_log '次重试') -eq 2 ]] || fail "not two automatic reloads: $(grep '次重试' "$APP_LOG")"

text=$(wait_for_text "📖 岚卷 启动异常")
screenshot stalled-load-error
grep -q '页面加载完成' "$APP_LOG" && fail "a stalled load was reported as loaded"
echo "stalled loads timed out, were reloaded twice, then the error page stood in"

#!/usr/bin/env bash
# A load that another load supersedes ends cancelled, which is not a failure: no failure line,
# no automatic reload, and the newer load is reported as loaded.
source "$(dirname "$0")/lib.sh"

PROBE_STALL=1 start_app "$E2E_BIN_DIR/shell_probe_harness"
base=$(wait_for_log '^\[KivApp\] 页面加载完成: ' 60)
base=${base#*: }
stall=$(wait_for_log '^\[probe\] stalling on port [0-9]+$' 10)
stall=${stall##* }
wait_for_log '^\[JS\] reader: ready$' 30 >/dev/null

# The kernel goes to an address on 127.0.0.1 that never answers, then back to its own before
# that load could finish; the page in view keeps running scripts meanwhile.
run_in_page "location.href = 'http://127.0.0.1:$stall/'"
wait_for_log '^\[probe\] stalled request held$' 30 >/dev/null
run_in_page "location.href = '$base'"
wait_for_count '^\[KivApp\] 页面加载完成: ' 2 30
grep -E '页面加载失败|次重试' "$APP_LOG" && fail "the superseded load was taken for a failure"
[[ $(grep -E '^\[KivApp\] 页面加载完成: ' "$APP_LOG" | tail -1) == "[KivApp] 页面加载完成: $base" ]] ||
  fail "the kernel was not loaded again"
echo "a superseded load is not a failed load"

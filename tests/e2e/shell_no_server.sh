#!/usr/bin/env bash
# With the server unable to open a socket, the kernel loads from share/lanjuan/www/index.html
# and no watchdog fires.
source "$(dirname "$0")/lib.sh"

PROBE_NO_SOCKET=1 start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[KivHttp\] socket 失败 errno=24$' 30 >/dev/null
wait_for_log '^\[KivApp\] ⚠️ HTTP 服务未就绪，回退 file:// 加载$' 30 >/dev/null
line=$(wait_for_log '^\[KivApp\] 页面加载完成: ' 60)
www=$(cd "$E2E_BIN_DIR/../share/lanjuan/www" && pwd)
[[ "$line" == "[KivApp] 页面加载完成: file://$www/index.html" ]] || fail "unexpected loaded line: $line"
wait_for_log '^\[JS\] origin: file$' 30 >/dev/null
wait_for_log '^\[JS\] reader: offline notice shown$' 30 >/dev/null
screenshot kernel-from-files
# The watchdog would have fired 10 s after the load started.
sleep 11
grep -q '页面加载超时\|页面加载失败' "$APP_LOG" && fail "a watchdog or a failure followed the file-system load"
[[ $(count_log '^\[KivApp\] 页面加载完成: ') -eq 1 ]] || fail "the kernel was loaded more than once"
# The console's modules do not run from the file system either; its classic script says why.
run_in_page "location.assign('console.html')"
wait_for_count '^\[JS\] origin: file$' 2 30
wait_for_text "⚠ 未经本地服务加载: file://$www/console.html" "控制台的检查和面板需要岚卷的本地服务" >/dev/null
screenshot console-from-files
echo "kernel loaded from the file system without a watchdog; the console there says why it is idle"

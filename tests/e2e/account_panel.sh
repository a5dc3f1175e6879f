#!/usr/bin/env bash
# The sample kernel's account panel signs in, lists the shelf and signs out against a stand-in
# service, through the real bridge in the real window.
source "$(dirname "$0")/lib.sh"

export PROBE_ACCOUNT=1
start_app "$E2E_BIN_DIR/shell_probe_harness"
open_console
url=$(wait_for_log '^\[probe\] account service ' 30 | sed 's/.* //')
wait_for_log "^\[JS\] account panel: server $url\$" 60 >/dev/null
wait_for_log '^\[JS\] account panel: status 未登录$' 20 >/dev/null

run_in_page "document.getElementById('account-name').value = 'reader';
document.getElementById('account-pass').value = 's3cret-pw';
document.getElementById('account-login').click();"
wait_for_log '^\[JS\] account panel: status 已登录：reader$' 20 >/dev/null
wait_for_log '^\[JS\] account panel: shelf 1$' 20 >/dev/null
text=$(probe_text)
[[ "$text" == *"已登录：reader"* && "$text" == *"红楼梦"* ]] || fail "the panel does not show the sign-in and the shelf: $text"
grep -q 's3cret-pw' "$APP_LOG" && fail "the password reached the log"
run_in_page "document.getElementById('account-panel').scrollIntoView();"
sleep 0.5
screenshot account-panel-signed-in

run_in_page "document.getElementById('account-logout').click();"
wait_for_log '^\[JS\] account panel: status 已退出登录$' 20 >/dev/null
run_in_page "document.getElementById('account-refresh').click();"
wait_for_count '^\[JS\] account panel: status 未登录$' 2 20
echo "the account panel signs in, shows the shelf and signs out"

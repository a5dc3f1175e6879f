#!/usr/bin/env bash
# The built app loads the sample kernel from its own server and remembers the port.
source "$(dirname "$0")/lib.sh"

start_app
line=$(wait_for_log '^\[KivApp\] 页面加载完成: ' 90)
[[ "$line" =~ ^\[KivApp\]\ 页面加载完成:\ http://127\.0\.0\.1:([0-9]+)/$ ]] || fail "unexpected loaded line: $line"
port="${BASH_REMATCH[1]}"
grep -qx "\[KivHttp\] ready on 127.0.0.1:$port" "$APP_LOG" || fail "no ready line for port $port"
[[ "$(cat "$APP_DATA/.http-port")" == "$port" ]] || fail ".http-port holds '$(cat "$APP_DATA/.http-port")', not $port"
grep -q "\[JS\] origin: served:$port" "$APP_LOG" || fail "the page did not report being served by port $port"
sleep 1
screenshot kernel-load
echo "kernel loaded from 127.0.0.1:$port"

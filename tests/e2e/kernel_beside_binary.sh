#!/usr/bin/env bash
# A copy of the program (with the shell module it loads) placed beside another share/lanjuan/www
# serves that kernel instead.
source "$(dirname "$0")/lib.sh"

tree="$E2E_HOME/tree"
mkdir -p "$tree/bin" "$tree/share/lanjuan/www"
copy_app "$tree"
cat >"$tree/share/lanjuan/www/index.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>other</title>
<script>window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method:"jlog",args:{msg:"other kernel at " + location.href}}));</script>
HTML
start_app "$tree/bin/lanjuan"
line=$(wait_for_log '^\[JS\] other kernel at ' 90)
[[ "$line" =~ ^\[JS\]\ other\ kernel\ at\ http://127\.0\.0\.1:[0-9]+/$ ]] || fail "unexpected line: $line"
echo "the copied binary served its own kernel"

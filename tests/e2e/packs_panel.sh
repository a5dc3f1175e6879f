#!/usr/bin/env bash
# The sample kernel's packs panel against a real pack server (a small script on 127.0.0.1): the
# cloud listing, a cloud install with its progress bar, removal, a download from an address that
# is cancelled and then resumed with a byte range, and a zip picked in the real GTK chooser.
source "$(dirname "$0")/lib.sh"

site="$E2E_HOME/site"
mkdir -p "$site"
python3 - "$site/llm.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    server = zipfile.ZipInfo("llm-1.2/llm/bin/llama-server")
    server.external_attr = 0o100755 << 16  # made on Unix: the mode travels with the entry
    z.writestr(server, "#!/bin/sh\necho stand-in\n")
    z.writestr("llm-1.2/llm/models/qwen.gguf", os.urandom(3 << 20), compress_type=zipfile.ZIP_STORED)
PY
python3 "$(dirname "$0")/pack_server.py" "$site" "$E2E_HOME/site.port" &
SITE_PID=$!
trap 'kill $SITE_PID 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq 50); do [[ -s "$E2E_HOME/site.port" ]] && break; sleep 0.1; done
site_url="http://127.0.0.1:$(cat "$E2E_HOME/site.port")"
mkdir -p "$XDG_CONFIG_HOME/VadIruzoz"
printf '{"assetManifestURL":"%s/api/manifest"}' "$site_url" >"$XDG_CONFIG_HOME/VadIruzoz/settings.json"

click() { run_in_page "document.querySelector('[data-act=$1][data-pack=llm]').click()"; }
llm="$APP_DATA/assets/llm"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
open_console
wait_for_log '^\[JS\] packs: ready$' 60 >/dev/null
grep -q '^\[JS\] packs: listed voice=absent,llm=absent cloud=llm:absent$' "$APP_LOG" || fail "unexpected first listing"

# A cloud install, slowed down so the progress bar can be seen moving.
run_in_page "window.scrollTo(0, 0)"
echo 1500000 >"$site/rate"
click cloud
wait_for_count '^\[JS\] packs: progress llm 0\.[0-9]+ ' 2 30
screenshot packs-progress
wait_for_log '^\[JS\] packs: reply cloudInstall ' 60 | grep -qF 'ok {"dirs":["llm"],"pack":"llm","version":"1.2"}' \
  || fail "cloud install did not succeed"
grep -qE '^\[JS\] packs: progress llm 1 3[0-9]{6}$' "$APP_LOG" || fail "no final progress report at 100 %"
[[ -x "$llm/bin/llama-server" ]] || fail "llama-server not installed with its mode"
grep -q '"version":"1.2"' "$APP_DATA/assets/.installed.json" || fail "no record of the cloud install"
wait_for_log '^\[JS\] packs: listed voice=absent,llm=installed cloud=llm:installed$' 30 >/dev/null
sleep 0.3
screenshot packs-installed

click remove
wait_for_log '^\[JS\] packs: reply remove ok \{"pack":"llm","removed":\["llm"\]\}$' 30 >/dev/null
[[ ! -e "$llm" ]] || fail "llm still there after removal"
wait_for_count '^\[JS\] packs: listed voice=absent,llm=absent ' 2 30  # the table is drawn again

# From an address: cancelled half way, then continued from where it stopped.
echo 400000 >"$site/rate"
run_in_page "document.getElementById('packs-url-llm').value = '$site_url/api/packs/llm.zip'"
partial='^\[JS\] packs: progress llm 0\.[1-9]'
before=$(count_log "$partial")
run_in_page "document.querySelector('[data-act=address][data-pack=llm]').click()"
wait_for_count "$partial" $((before + 1)) 30
click cancel
wait_for_log '^\[JS\] packs: reply install not-ok 已取消下载$' 30 >/dev/null
[[ -s "$APP_DATA/assets/.resume-llm.part" ]] || fail "no resume file after cancelling"
echo 0 >"$site/rate"
run_in_page "document.querySelectorAll('[data-act=address][data-pack=llm]')[1].click()"
wait_for_log '^\[JS\] packs: reply install ok ' 60 >/dev/null
grep -qE '^/api/packs/llm.zip range=bytes=[1-9][0-9]*- if-range="' "$site/requests.log" || fail "the resumed download sent no range"
[[ ! -e "$APP_DATA/assets/.resume-llm.part" ]] || fail "resume file left after the download"
python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("llm-1.2/llm/models/qwen.gguf"))' \
  "$site/llm.zip" | cmp -s - "$llm/models/qwen.gguf" || fail "resumed download differs"

# A zip picked in the desktop's chooser.
click remove
wait_for_count '^\[JS\] packs: listed voice=absent,llm=absent ' 3 30
mkdir -p "$E2E_HOME/downloads"
cp "$site/llm.zip" "$E2E_HOME/downloads/llm-pack.zip"
click pick
type_in_chooser '^选择下载好的扩展包（zip）$' "$E2E_HOME/downloads/llm-pack.zip"
sleep 0.7
screenshot packs-chooser
xdotool key --clearmodifiers Return
wait_for_log '^\[JS\] packs: reply pick ok \{"dirs":\["llm"\],"pack":"llm"\}$' 30 >/dev/null
[[ -x "$llm/bin/llama-server" ]] || fail "picked zip not installed"
grep -q '"llm"' "$APP_DATA/assets/.installed.json" && fail "a zip from disk must leave no record"
echo "cloud install, removal, cancel and resume, and a picked zip verified in the real window"

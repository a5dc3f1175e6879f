#!/usr/bin/env bash
# Look-up of a selected word through the shell's fetch proxy, against a local stand-in of the
# Wiktionary and Wikipedia APIs (reached as a mirror set on the settings page): the entries of
# the sites that know the word are shown in the pop-over, with the running chat model's (a
# stand-in llama-server's) explanation beside them; with the mirror unreachable the reader is
# told it is offline.
source "$(dirname "$0")/lib.sh"

plant_imported_epub --notes
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wiki_port=$(free_port)
wiki_log="$E2E_HOME/wiki.log"
python3 "$(dirname "$0")/wiki_stand_in.py" "$wiki_port" "$wiki_log" &
SITE_PIDS+=($!)
# The AI model pack with a stand-in llama-server, whose chat answers "回声：" and the question.
mkdir -p "$APP_DATA/assets/llm/bin" "$APP_DATA/assets/llm/models"
ln -s "$E2E_BIN_DIR/llama_server_stand_in" "$APP_DATA/assets/llm/bin/llama-server"
printf 'GGUF stand-in\n' >"$APP_DATA/assets/llm/models/qwen1_5-0_5b-chat-q4_k_m.gguf"
# set_mirror ADDRESS: saved on the settings page, as a reader would.
set_mirror() {
  run_in_page 'document.getElementById("settings-button").click()'
  wait_for_count '^\[JS\] settings: .*查词' "$1" 30
  run_in_page "i = document.getElementById('lookup-mirror'); i.value = '$2'; [...i.parentElement.querySelectorAll('button')].find((b) => b.textContent === '保存').click()"
  wait_for_count "^\\[JS\\] settings: lookup mirror $2\$" 1 10
  run_in_page 'document.getElementById("settings-back").click()'
}
# look_up: selects 山雨 in the chapter heading and asks for it through the selection menu.
look_up() {
  page_script 'const d = document.querySelector("foliate-view").renderer.getContents()[0].doc;
    const h = d.querySelector("h1").firstChild; const r = d.createRange(); r.setStart(h, 4); r.setEnd(h, 6);
    d.getSelection().removeAllRanges(); d.getSelection().addRange(r); d.dispatchEvent(new PointerEvent("pointerup"));'
  wait_for_count '^\[JS\] reader: selected 山雨$' "$1" 10
  run_in_page '[...document.querySelectorAll("#selection-menu button")].find((b) => b.textContent === "查词").click()'
}

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
hand_over_book 山居笔记.epub
wait_for_log '^\[JS\] reader: at section=1 ' 30 >/dev/null
set_mirror 1 "http://127.0.0.1:$wiki_port"
page_script 'const s = await window.__KIV_LLM.start("qwen1_5-0_5b"); jlog("chat model " + s.model)'
wait_for_log '^\[JS\] chat model qwen1_5-0_5b$' 60 >/dev/null
sleep 0.5
look_up 1
line=$(wait_for_log '^\[JS\] lookup: 山雨 ' 30)
[[ "$line" == '[JS] lookup: 山雨 zh.wiktionary=found zh.wikipedia=found en.wiktionary=found en.wikipedia=none' ]] ||
  fail "the look-up answered otherwise: $line"
wait_for_log '^\[JS\] lookup: model explained 山雨$' 30 >/dev/null
sleep 0.3
text=$(probe_text)
for want in "维基词典（中文） · 山雨" "名词：山中的雨。" "维基百科（中文） · 山雨" "迎风坡" "维基词典（英文） · 山雨" \
    "本地模型解释 · qwen1_5-0_5b" "回声：请用简体中文简要解释「山雨」在下面这段文字中的意思：|第一章 山雨"; do
  [[ "$text" == *"$want"* ]] || fail "the pop-over lacks '$want': $text"
done
[[ "$text" != *"维基百科（英文）"* ]] || fail "a site without the entry is listed"
# Every request went through the proxy to the stand-in, with the extracts query for the title.
[[ $(wc -l <"$wiki_log") -eq 4 ]] || fail "the stand-in saw $(wc -l <"$wiki_log") requests: $(cat "$wiki_log")"
grep '^zh.wikipedia.org w/api.php ' "$wiki_log" | grep 'titles=%E5%B1%B1%E9%9B%A8' | grep -q 'exintro=1' || fail "Wikipedia was not asked for 山雨's intro: $(cat "$wiki_log")"
screenshot reader-lookup
xdotool windowactivate --sync "$(main_window_id)"
xdotool key --clearmodifiers Escape
sleep 0.3
[[ "$(probe_text)" != *"名词：山中的雨"* ]] || fail "Esc did not close the look-up"

# Offline: nothing answers at the mirror, so the proxy reaches no site.
set_mirror 2 "http://127.0.0.1:$(free_port)"
sleep 0.5
look_up 2
line=$(wait_for_count '^\[JS\] lookup: 山雨 ' 2 30; grep -E '^\[JS\] lookup: 山雨 ' "$APP_LOG" | tail -1)
[[ "$line" == '[JS] lookup: 山雨 zh.wiktionary=offline zh.wikipedia=offline en.wiktionary=offline en.wikipedia=offline' ]] ||
  fail "offline was not told apart: $line"
sleep 0.3
[[ "$(probe_text)" == *"现在连不上维基词典和维基百科，查词需要联网"* ]] || fail "the offline message is not shown"
screenshot reader-lookup-offline
echo "look-up through the proxy shown from the stand-in, and offline said so"

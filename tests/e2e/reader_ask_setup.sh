#!/usr/bin/env bash
# 问书 where the models are not there to use: without the AI model pack the panel says what to
# install and goes to the packs on the settings page; with the pack but a chat model that fails
# to start, the shell's own text is shown as it comes.
source "$(dirname "$0")/lib.sh"

plant_imported_epub
open_book() {
  start_app "$E2E_BIN_DIR/shell_probe_harness"
  wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
  run_in_page "KivNative.onFilesPicked([{name: '山居笔记.epub', url: '/import/1-0-山居笔记.epub'}])"
  wait_for_log '^\[JS\] reader: opened 山居笔记 ' 60 >/dev/null
  wait_for_log '^\[JS\] reader: at section=' 30 >/dev/null
}

start_wm
open_book
click '#ask-button'
wait_for_log '^\[JS\] ask: no model pack$' 30 >/dev/null
sleep 0.3
[[ "$(probe_text)" == *"请先安装「AI 模型包」"* ]] || fail "the panel does not say what to install: $(probe_text)"
screenshot reader-ask-no-pack
# The selection's actions say the same.
page_script 'const d = document.querySelector("foliate-view").renderer.getContents()[0].doc;
  const h = d.querySelector("h1").firstChild; const r = d.createRange(); r.setStart(h, 4); r.setEnd(h, 6);
  d.getSelection().removeAllRanges(); d.getSelection().addRange(r); d.dispatchEvent(new PointerEvent("pointerup"));'
wait_for_log '^\[JS\] reader: selected 山雨$' 10 >/dev/null
run_in_page "[...document.querySelectorAll('#selection-menu button')].find((b) => b.textContent === '解释').click()"
wait_for_count '^\[JS\] ask: no model pack$' 2 10
run_in_page "[...document.querySelectorAll('#ask-setup button')].find((b) => b.textContent === '去安装 AI 模型包').click()"
wait_for_log '^\[JS\] settings: showing packs$' 30 >/dev/null
sleep 0.5
[[ "$(probe_text)" == *"扩展资源"*"AI 模型包"* ]] || fail "the packs are not shown: $(probe_text)"
screenshot reader-ask-packs
stop_app

# The pack with an embedding model and a chat model whose server ends while loading.
pack="$APP_DATA/assets/llm"
mkdir -p "$pack/bin" "$pack/models"
ln -s "$E2E_BIN_DIR/llama_server_stand_in" "$pack/bin/llama-server"
printf 'GGUF stand-in\nexit_after_ms=100\nboot_ms=5000\n' >"$pack/models/qwen1_5-0_5b-chat-q4_k_m.gguf"
printf 'GGUF stand-in\n' >"$pack/models/bge-small-zh-v1_5-q8_0.gguf"
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: opened 山居笔记 restored$' 60 >/dev/null
click '#ask-button'
wait_for_log '^\[JS\] ask: opened$' 30 >/dev/null
click '#ask-index-start'
wait_for_log '^\[JS\] ask: index done [0-9]+ passages, ' 60 >/dev/null
run_in_page "document.getElementById('ask-input').value = '山雨是什么？'; document.getElementById('ask-form').requestSubmit()"
line=$(wait_for_log '^\[JS\] ask: failed ' 60)
want="模型 60 秒内没起来，详见 $APP_DATA/llm-server.log"
[[ "$line" == "[JS] ask: failed $want" ]] || fail "the shell's text did not come through: $line"
sleep 0.3
[[ "$(probe_text)" == *"模型没有启动："*"$want"* ]] || fail "the shell's text is not shown: $(probe_text)"
screenshot reader-ask-start-failed
echo "no pack: what to install and the way to the packs; a failed start: the shell's text"

#!/usr/bin/env bash
# 问书 with stand-in llama-servers (deterministic vectors, a streamed answer that quotes what it
# was given): no model runs until the reader asks; a generated book is indexed with progress, the
# app is closed half-way and indexing goes on where it stopped when the book opens again, is
# cancelled and goes on from the panel; a question about a fact of chapter 3 finds chapter 3's
# passage first, the answer streams in and its citation goes to the place in chapter 3 and
# selects it; the selection is translated and the chapter summarised; removing the book drops
# its index.
source "$(dirname "$0")/lib.sh"

plant_imported_epub --fact 10
pack="$APP_DATA/assets/llm"
mkdir -p "$pack/bin" "$pack/models"
ln -s "$E2E_BIN_DIR/llama_server_stand_in" "$pack/bin/llama-server"
printf 'GGUF stand-in\nstream_ms=20\n' >"$pack/models/qwen1_5-0_5b-chat-q4_k_m.gguf"
# Slow enough that the app can be closed while indexing.
printf 'GGUF stand-in\nembed_us_per_token=250\nembed_dim=2048\n' >"$pack/models/bge-small-zh-v1_5-q8_0.gguf"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
hand_over_book 山居笔记.epub
wait_for_log '^\[JS\] reader: at section=1 ' 30 >/dev/null
sleep 1
[[ ! -e "$APP_DATA/llm.pid" ]] || fail "a model server runs before anyone asked: $(cat "$APP_DATA/llm.pid")"

click '#ask-button'
wait_for_log '^\[JS\] ask: opened$' 30 >/dev/null
sleep 0.3
[[ "$(probe_text)" == *"先给这本书建立索引"* ]] || fail "the panel does not offer to index the book"
click '#ask-index-start'
line=$(wait_for_log '^\[JS\] ask: [0-9]+ passages in [0-9]+ sections ' 60)
total=$(awk '{print $3}' <<<"$line")
((total > 100)) || fail "too few passages: $line"
wait_for_log "^\\[JS\\] ask: indexing 0/$total with bge-small-zh\$" 30 >/dev/null
wait_for_log "^\\[JS\\] ask: indexed 48/$total\$" 60 >/dev/null
text=$(probe_text)
[[ "$text" =~ 已处理\ [0-9]+\ /\ $total\ 段 ]] || fail "no progress shown: $text"
screenshot reader-ask-indexing
# Closed half-way: the shell stops its servers with the app.
stop_app
cp "$APP_LOG" "$E2E_HOME/first-run.log"
stored=$(grep -E "^\\[JS\\] ask: indexed [0-9]+/$total\$" "$E2E_HOME/first-run.log" | tail -1 | sed -E 's/.* ([0-9]+)\/.*/\1/')
((stored < total)) || fail "indexing ended before the app was closed"
[[ ! -e "$APP_DATA/llm.pid" ]] || fail "a model server outlived the app"

# Opened again: the book comes back and its indexing goes on from what was stored.
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: opened 山居笔记 restored$' 60 >/dev/null
line=$(wait_for_log "^\\[JS\\] ask: indexing [0-9]+/$total with bge-small-zh" 60)
# The app may have closed after a batch was stored and before its line was logged: the indexing
# goes on from the last batch logged or the one after it (16 passages a batch).
resumed=$(sed -E 's/.*indexing ([0-9]+)\/.*/\1/' <<<"$line")
[[ "$line" == "[JS] ask: indexing $resumed/$total with bge-small-zh (resumed)" ]] && ((resumed >= stored && resumed <= stored + 16)) ||
  fail "indexing did not go on from the $stored passages stored: $line"
# Cancelled: the panel offers to go on, and going on starts where the cancel left it.
wait_for_log "^\\[JS\\] ask: indexed $((stored + 16))/$total\$" 60 >/dev/null
click '#ask-index-cancel'
line=$(wait_for_log "^\\[JS\\] ask: indexing stopped at [0-9]+/$total \\(cancelled\\)\$" 30)
kept=$(sed -E 's/.* at ([0-9]+)\/.*/\1/' <<<"$line")
((kept > stored && kept < total)) || fail "the cancel kept $kept of $total passages"
click '#ask-button'
wait_for_log '^\[JS\] ask: opened$' 30 >/dev/null
sleep 0.3
[[ "$(probe_text)" == *"索引已完成 $kept / $total 段"*"继续建立索引"* ]] || fail "the panel does not offer to go on: $(probe_text)"
screenshot reader-ask-cancelled
click '#ask-index-start'
wait_for_log "^\\[JS\\] ask: indexing $kept/$total with bge-small-zh \\(resumed\\)\$" 30 >/dev/null
line=$(wait_for_log "^\\[JS\\] ask: index done $total passages, " 120)
[[ "$line" == "[JS] ask: index done $total passages, $((total - kept)) embedded in "* ]] || fail "passages were embedded again: $line"
run_in_page "document.getElementById('ask-input').value = '白鹤叫什么名字？'; document.getElementById('ask-form').requestSubmit()"
line=$(wait_for_log '^\[JS\] ask: nearest ' 30)
[[ "$line" =~ ^\[JS\]\ ask:\ nearest\ [0-9]+@3\  ]] || fail "the nearest passage is not in chapter 3: $line"
wait_for_log '^\[JS\] ask: first token after [0-9]+ ms ' 30 >/dev/null
line=$(wait_for_log '^\[JS\] ask: answered ' 30)
chunks=$(sed -E 's/.* in ([0-9]+) chunks.*/\1/' <<<"$line")
((chunks > 10)) || fail "the answer did not stream: $line"
[[ "$line" == *" citing 1,"* ]] || fail "the answer does not cite the nearest passage: $line"
sleep 0.3
text=$(probe_text)
for want in "问：白鹤叫什么名字？" "回声：书中片段：" "[1]（第三章 归途）第三章 归途第" "白鹤名叫雪衣" "问题：白鹤叫什么名字？" "[1] 第三章 归途"; do
  [[ "$text" == *"$want"* ]] || fail "the answer lacks '$want': $text"
done
screenshot reader-ask-answer
# The citation in the answer goes to its place in chapter 3 and selects it.
run_in_page "[...document.querySelectorAll('#ask-output .ask-cite')].find((b) => b.textContent === '[1]').click()"
wait_for_log '^\[JS\] ask: went to citation 1 section=3 第三章 归途$' 30 >/dev/null
wait_for_log '^\[JS\] reader: at section=3 ' 30 >/dev/null
sleep 0.5
page_script 'const c = document.querySelector("foliate-view").renderer.getContents();
  jlog("selected in book: " + c.map((x) => x.index + ":" + x.doc.getSelection().toString()).join("|"))'
line=$(wait_for_log '^\[JS\] selected in book: ' 10)
[[ "$line" == *"3:第三章 归途"*"白鹤名叫雪衣"* ]] || fail "the cited passage is not selected: $line"
screenshot reader-ask-citation

# The selection translated, the chapter summarised, both streamed.
page_script 'const d = document.querySelector("foliate-view").renderer.getContents()[0].doc;
  const h = d.querySelector("h1").firstChild; const r = d.createRange(); r.setStart(h, 0); r.setEnd(h, 6);
  d.getSelection().removeAllRanges(); d.getSelection().addRange(r); d.dispatchEvent(new PointerEvent("pointerup"));'
wait_for_log '^\[JS\] reader: selected 第三章 归途$' 10 >/dev/null
run_in_page "[...document.querySelectorAll('#selection-menu button')].find((b) => b.textContent === '翻译').click()"
wait_for_log '^\[JS\] ask: translate answered [0-9]+ chars in [0-9]+ chunks$' 30 >/dev/null
sleep 0.3
text=$(probe_text)
[[ "$text" == *"译成英文：第三章 归途"*"回声：第三章 归途"* ]] || fail "the translation is not shown: $text"
screenshot reader-ask-translate
click '#ask-chapter'
line=$(wait_for_log '^\[JS\] ask: summarising section 3 from ' 30)
wait_for_log '^\[JS\] ask: chapter summary [0-9]+ chars ' 30 >/dev/null
sleep 0.3
[[ "$(probe_text)" == *"本章概要：第三章 归途"*"回声：请概括这一章「第三章 归途」（以下是从本章中均匀选出的段落）"* ]] || fail "the chapter summary is not shown: $(probe_text)"

# Removing the book drops its index with it.
page_script 'const db = await import("./app/library_db.js");
  const count = () => db.transaction(["passages", "askIndex"], "readonly", (p, i) => [p.count(db.passagesOf(books[0].id)), i.count(books[0].id)]);
  const books = await db.listBooks(); const before = await count(); await db.removeBook(books[0].id);
  jlog("index before " + before.join(",") + " after " + (await count()).join(","))'
line=$(wait_for_log '^\[JS\] index before ' 10)
[[ "$line" == "[JS] index before $total,1 after 0,0" ]] || fail "the index outlived its book: $line"
echo "a book indexed across a restart, asked about, its citation followed, its selection translated"

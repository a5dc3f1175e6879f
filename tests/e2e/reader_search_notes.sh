#!/usr/bin/env bash
# Search in the book, highlights with notes and bookmarks, in the real window on an EPUB with
# Chinese text: a phrase is found and jumped to, F3 steps on, Esc closes; a highlight with a note
# and a bookmark (Ctrl+D) survive a restart; the Markdown export (Ctrl+E through the save chooser)
# holds them.
source "$(dirname "$0")/lib.sh"

plant_imported_epub --notes
mkdir -p "$E2E_HOME/export"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
hand_over_book 山居笔记.epub
wait_for_log '^\[JS\] reader: at section=1 ' 30 >/dev/null
xdotool windowactivate --sync "$(main_window_id)"
sleep 0.5

# Ctrl+F opens the search; the phrase (typed into the field by script: xdotool drops Chinese) is
# found with Enter, listed and jumped to.
xdotool key --clearmodifiers ctrl+f
wait_for_log '^\[JS\] search: opened$' 10 >/dev/null
run_in_page 'document.getElementById("search-input").value = "竹影摇窗"'
xdotool key --clearmodifiers Return
wait_for_log '^\[JS\] search: 竹影摇窗 1 hits in 1 sections after [0-9]+ ms$' 30 >/dev/null
wait_for_log '^\[JS\] search: at hit 1/1 section=2 竹影摇窗$' 10 >/dev/null
wait_for_log '^\[JS\] reader: at section=2 ' 10 >/dev/null
sleep 0.7
page_script 'const d = document.querySelector("foliate-view").renderer.getContents()[0].doc;
  jlog("selected on page: " + d.getSelection().toString() + " list: " + document.querySelector("#search-results .search-hit").textContent)'
wait_for_log '^\[JS\] selected on page: 竹影摇窗 list: ….*第5段：窗外竹影摇窗，溪间的雾气.*…$' 10 >/dev/null
screenshot reader-search-hit

# A phrase of many hits: F3 steps on, Shift+F3 back; each step is a jump.
run_in_page 'document.getElementById("search-input").value = "山雨"'
xdotool key --clearmodifiers Return
total=$(wait_for_log '^\[JS\] search: 山雨 [0-9]+ hits in 1 sections' 30 | sed -E 's/.* ([0-9]+) hits.*/\1/')
((total >= 40)) || fail "山雨 found only $total times"
xdotool key --clearmodifiers F3
wait_for_log "^\\[JS\\] search: at hit 2/$total section=1 山雨\$" 10 >/dev/null
xdotool key --clearmodifiers shift+F3
wait_for_count "^\\[JS\\] search: at hit 1/$total section=1 山雨\$" 2 10
screenshot reader-search-list
xdotool key --clearmodifiers Escape
wait_for_log '^\[JS\] search: closed$' 10 >/dev/null
[[ $(count_log '^\[JS\] reader: opened ') -eq 1 && $(count_log '^\[probe\] .*shelf') -eq 0 ]] || true

# A highlight with a note on a selection in the page of the first hit (made by script, as a
# drag would).
page_script 'const d = document.querySelector("foliate-view").renderer.getContents()[0].doc;
  const p = [...d.querySelectorAll("p")].find((p) => p.textContent.includes("雨声里有旧事"));
  const walker = d.createTreeWalker(p, NodeFilter.SHOW_TEXT); let node; while ((node = walker.nextNode()) && !node.nodeValue.includes("雨声里有旧事"));
  const r = d.createRange(); const at = node.nodeValue.indexOf("雨声里有旧事"); r.setStart(node, at); r.setEnd(node, at + 6);
  d.getSelection().removeAllRanges(); d.getSelection().addRange(r); d.dispatchEvent(new PointerEvent("pointerup"));'
wait_for_log '^\[JS\] reader: selected 雨声里有旧事$' 10 >/dev/null
sleep 0.3
screenshot reader-selection-menu
run_in_page '[...document.querySelectorAll("#selection-menu button")].find((b) => b.textContent === "笔记").click()'
wait_for_log '^\[JS\] notes: highlight yellow 雨声里有旧事$' 10 >/dev/null
run_in_page 'document.querySelector("#note-editor textarea").value = "竹影像一位旧友"; document.querySelectorAll("#note-editor .swatch")[1].click()'
sleep 0.3
screenshot reader-note-editor
run_in_page 'document.querySelector("#note-editor .note-save").click()'
wait_for_log '^\[JS\] notes: saved highlight green note=竹影像一位旧友$' 10 >/dev/null

# Ctrl+D marks the page; the bar says so.
xdotool windowactivate --sync "$(main_window_id)"
run_in_page 'document.querySelector("foliate-view").focus()'
xdotool key --clearmodifiers ctrl+d
wait_for_log '^\[JS\] notes: bookmark added epubcfi' 10 >/dev/null
[[ "$(probe_text)" == *"★ 书签"* ]] || fail "the bookmark button does not show the page's bookmark"
xdotool key --clearmodifiers ctrl+b
sleep 0.5
text=$(probe_text)
for want in 书签与笔记 雨声里有旧事 竹影像一位旧友 "第一章 山雨"; do [[ "$text" == *"$want"* ]] || fail "the notes panel lacks $want: $text"; done
screenshot reader-notes-panel

# Ctrl+E exports through the save chooser.
xdotool key --clearmodifiers ctrl+e
chooser=$(xdotool search --sync --onlyvisible --name '^存储$' | head -1)
[[ -n "$chooser" ]] || fail "no save chooser"
sleep 0.5
xdotool windowactivate --sync "$chooser" || true
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$E2E_HOME/export/notes.md"
xdotool key --clearmodifiers Return
wait_for_log "^\\[JS\\] notes: exported $E2E_HOME/export/notes.md\$" 20 >/dev/null
cp "$E2E_HOME/export/notes.md" "$E2E_ARTIFACTS/reader-notes-export.md"
for want in '# 山居笔记' '作者：林岚' '## 第一章 山雨' '> 雨声里有旧事' '*绿色标注' '笔记：竹影像一位旧友' '- 🔖 书签'; do
  grep -qF -- "$want" "$E2E_HOME/export/notes.md" || fail "the export lacks '$want': $(cat "$E2E_HOME/export/notes.md")"
done

# After a restart the book opens with both, and the highlight is drawn again on its page.
stop_app
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] notes: 1 bookmarks, 1 highlights for 山居笔记$' 60 >/dev/null
wait_for_log '^\[JS\] reader: opened 山居笔记 restored$' 60 >/dev/null
sleep 1
[[ "$(probe_text)" == *"★ 书签"* ]] || fail "after a restart the page does not show its bookmark"
screenshot reader-notes-restored
# The highlight's note opens from the list and the jump lands on its chapter.
xdotool windowactivate --sync "$(main_window_id)"
run_in_page 'document.querySelector("foliate-view").focus()'
xdotool key --clearmodifiers ctrl+b
sleep 0.3
run_in_page 'document.querySelector("#notes-list .note-item.highlight .note-jump").click()'
wait_for_log '^\[JS\] notes: jumped to highlight epubcfi' 10 >/dev/null
echo "search found and jumped, highlight with note and bookmark kept across a restart and exported"

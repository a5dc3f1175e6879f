#!/usr/bin/env bash
# The reader with a real EPUB (cover, three chapters of Chinese text, a table of contents):
# imported through the GTK chooser, which opens it; turned with the keyboard, moved through the
# table of contents, in the light and the dark theme (the window chrome following); after a
# restart the book opens on the same page; on the shelf with its cover, title, author and
# progress, kept once when handed over again, and removed.
source "$(dirname "$0")/lib.sh"

books="$E2E_HOME/books"
mkdir -p "$books"
convert -size 400x600 gradient:'#2f6f9f-#9fd3c7' "$E2E_HOME/cover.png" || fail "no cover image"
python3 "$(dirname "$0")/make_epub.py" "$books/山居笔记.epub" "$E2E_HOME/cover.png"

# page_of LINE: "section page" of a "reader: at" log line.
page_of() { [[ "$1" =~ section=([0-9-]+)\ page=([0-9]+)/ ]] && echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"; }
last_at() { grep -E '^\[JS\] reader: at ' "$APP_LOG" | tail -1; }
# press KEY N: N real key presses into the focused web view, each waited for. The renderer takes
# no turn for 100 ms after a move ends, so each key waits a little longer than that.
press() {
  local key="$1" n="$2" before
  for _ in $(seq "$n"); do
    sleep 0.3
    before=$(count_log '^\[JS\] reader: at ')
    xdotool key --clearmodifiers "$key"
    wait_for_count '^\[JS\] reader: at ' $((before + 1)) 10
  done
}

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
[[ "$(probe_text)" == *"书架是空的"* ]] || fail "a fresh library is not shown as empty"

run_in_page 'document.getElementById("import-button").click()'
choose_all_in "$books"
wait_for_log '^\[JS\] library: added 山居笔记$' 60 >/dev/null
# The book opened through ranges of the import copy; once kept in the library it reads on from
# there, so the copy may be cleared away (a later chapter is loaded below).
rm "$APP_DATA/import/"*
# The one book chosen opens at once.
wait_for_log '^\[JS\] reader: opened 山居笔记 from the start$' 60 >/dev/null
first=$(page_of "$(wait_for_log '^\[JS\] reader: at ' 30)")
[[ "$first" == "1 "* ]] || fail "the book did not open at its first chapter: $first"
xdotool windowactivate --sync "$(main_window_id)"
press Right 3
press Left 1
turned=$(page_of "$(last_at)")
[[ "$turned" == "1 "* && "${turned#* }" -eq $((${first#* } + 2)) ]] || fail "three pages on and one back from '$first' gave '$turned'"

# The table of contents leads to the third chapter, also when asked while a page is still turning
# (the renderer ignores a jump then, so the reader waits for the turn); the page turns on from there.
run_in_page 'document.dispatchEvent(new KeyboardEvent("keydown", {key: "PageDown"}));
  document.getElementById("toc-button").click(); document.querySelectorAll("#toc-list .toc-item")[2].click()'
wait_for_log '^\[JS\] reader: at section=3 ' 30 >/dev/null
press space 2
at=$(last_at)
saved=$(page_of "$at")
[[ "$saved" == "3 "* ]] || fail "not in the third chapter: $at"
cfi=$(printf '%s' "${at##* cfi=}" | sed 's/[][().*^$+?{}|\\]/\\&/g')
wait_for_log "^\\[JS\\] reader: saved $cfi\$" 10 >/dev/null
screenshot reader-light
text=$(probe_text)
[[ "$text" == *"第三章 归途"* ]] || fail "the reader does not show the chapter: $text"

run_in_page 's = document.getElementById("theme-select"); s.value = "dark"; s.dispatchEvent(new Event("change"))'
state=$(wait_for_bar 18,18,20)
[[ "$state" == *" bar=18,18,20 "* ]] || fail "the chrome did not follow the dark theme: $state"
# The window's bar repaints before the page does: the picture waits for two painted frames.
run_in_page 'requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.kiv.postMessage(
  JSON.stringify({method: "jlog", args: {msg: "dark painted"}}))))'
wait_for_log '^\[JS\] dark painted$' 10 >/dev/null
screenshot reader-dark

# A book document left in the frame cache by a run long ago, as a crash would leave it.
run_in_page 'caches.open("book-frames").then(c => c.put("book-frames/1-gone/0", new Response("old"))).then(() =>
  window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "planted"}})))'
wait_for_log '^\[JS\] planted$' 10 >/dev/null
stop_app
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: opened 山居笔记 restored$' 60 >/dev/null
sleep 1  # the layout settles (fonts, styles) before the position is read
restored=$(page_of "$(last_at)")
grep -E "^\[JS\] reader: at " "$APP_LOG" >&2
[[ "$restored" == "$saved" ]] || fail "after a restart the book opened at '$restored', not '$saved'"
state=$(wait_for_bar 18,18,20)
[[ "$state" == *" bar=18,18,20 "* ]] || fail "the dark theme was not kept: $state"
# The old document is cleared; the open book's documents stay.
run_in_page 'caches.open("book-frames").then(c => c.keys()).then(keys => window.webkit.messageHandlers.kiv.postMessage(
  JSON.stringify({method: "jlog", args: {msg: "frames " + keys.map(r => r.url.includes("/1-gone/") ? "old" : "open").sort().join(",")}})))'
frames=$(wait_for_log '^\[JS\] frames ' 10)
[[ "$frames" =~ ^\[JS\]\ frames\ open(,open)*$ ]] || fail "the frame cache holds: $frames"
# Back on the shelf: cover, title, author and progress.
xdotool windowactivate --sync "$(main_window_id)"
xdotool key --clearmodifiers Escape
sleep 0.5
text=$(probe_text)
for want in 山居笔记 林岚 移除; do [[ "$text" == *"$want"* ]] || fail "the shelf lacks $want: $text"; done
[[ "$text" =~ [0-9]+% ]] || fail "the shelf shows no progress: $text"
run_in_page 'const c = document.querySelector("#shelf .cover"); window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "shelf cover " + c.tagName + " " + c.naturalWidth + "x" + c.naturalHeight}}));'
wait_for_log '^\[JS\] shelf cover IMG 240x360$' 10 >/dev/null
screenshot reader-shelf

# The same file handed over again keeps its one place on the shelf, and opens where it was left;
# it too reads on from the library's file without the copy it was opened from.
copy=1-0-山居笔记.epub
cp "$books/山居笔记.epub" "$APP_DATA/import/$copy"
run_in_page "KivNative.onFilesPicked([$(import_entry "$copy" 山居笔记.epub)])"
wait_for_log '^\[JS\] library: known 山居笔记$' 30 >/dev/null
wait_for_count '^\[JS\] reader: opened 山居笔记 restored$' 2 30
rm "$APP_DATA/import/$copy"
before=$(count_log '^\[JS\] reader: at section=1 ')
run_in_page 'document.getElementById("toc-button").click(); document.querySelectorAll("#toc-list .toc-item")[0].click()'
wait_for_count '^\[JS\] reader: at section=1 ' $((before + 1)) 30
xdotool windowactivate --sync "$(main_window_id)"
xdotool key --clearmodifiers Escape
sleep 0.5
run_in_page 'window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "books " + document.querySelectorAll("#shelf .book").length}}))'
wait_for_log '^\[JS\] books 1$' 10 >/dev/null

# Removing the book (confirmed) empties the shelf.
run_in_page 'document.querySelector("#shelf .book-remove").click()'
wait_for_log '^\[probe\] window added: GtkMessageDialog 岚卷$' 30 >/dev/null
sleep 0.3
xdotool key --clearmodifiers Return
wait_for_log '^\[JS\] library: removed 山居笔记$' 30 >/dev/null
sleep 0.3
[[ "$(probe_text)" == *"书架是空的"* ]] || fail "the shelf is not empty after the removal"
# A Markdown file opens as paginated text, its headings as the chapters of the contents.
printf '# 第一部分\n\n山中无事，**记**之。<b>标记照原样显示</b>\n\n## 第二部分\n\n- 溪\n- 竹\n' >"$APP_DATA/import/1-0-随笔.md"
run_in_page "KivNative.onFilesPicked([{name: '随笔.md', url: '/import/1-0-随笔.md'}])"
wait_for_log '^\[JS\] library: added 随笔$' 30 >/dev/null
wait_for_log '^\[JS\] reader: opened 随笔 from the start$' 30 >/dev/null
sleep 0.5
run_in_page 'const f = document.querySelector("foliate-view"); const d = f.renderer.getContents()[0].doc;
window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "md " + d.body.innerText.replace(/\n+/g, "|") + " toc=" + [...document.querySelectorAll("#toc-list .toc-item")].map(b => b.textContent).join(",")}}));'
md=$(wait_for_log '^\[JS\] md ' 10)
[[ "$md" == '[JS] md 第一部分|山中无事，记之。<b>标记照原样显示</b> toc=第一部分,第二部分' ]] ||
  fail "the Markdown book reads otherwise: $md"
screenshot reader-markdown
echo "imported, read and restored at section ${saved% *}, page ${saved#* }"

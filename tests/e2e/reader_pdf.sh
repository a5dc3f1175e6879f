#!/usr/bin/env bash
# A PDF with Chinese text (laid out by pango, with its fonts embedded) read with pdf.js: it opens
# with its page drawn, it is found by the search, a bookmark is set with Ctrl+D and its text can
# be selected for a highlight, which the notes list keeps; its first page is its shelf cover.
source "$(dirname "$0")/lib.sh"

mkdir -p "$APP_DATA/import"
pango-view --output="$APP_DATA/import/1-0-纸本山居.pdf" --font="Noto Serif CJK SC 14" --width=500 --wrap=word-char -q \
  --text="$(printf '第一章 山中纸本\n\n山间的雾气慢慢散开，溪水沿着石阶一级一级地流下去。\n纸上的竹影摇窗，像一位旧友。\nThe rain in the hills.')" ||
  fail "pango-view made no PDF"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
run_in_page "KivNative.onFilesPicked([{name: '纸本山居.pdf', url: '/import/1-0-纸本山居.pdf'}])"
wait_for_log '^\[JS\] library: added 纸本山居$' 60 >/dev/null
wait_for_log '^\[JS\] reader: opened 纸本山居 from the start$' 60 >/dev/null
wait_for_log '^\[JS\] reader: at section=0 ' 30 >/dev/null
sleep 1
page_script 'const d = document.querySelector("foliate-view").renderer.getContents().map((c) => c.doc).find((doc) => doc?.querySelector(".text"));
  jlog("pdf page " + d.querySelector("img").naturalWidth + " text " + d.querySelector(".text").textContent.replace(/\s+/g, ""))'
line=$(wait_for_log '^\[JS\] pdf page ' 10)
[[ "$line" =~ ^\[JS\]\ pdf\ page\ [1-9][0-9]+\ text\ 第一章山中纸本.*竹影摇窗 ]] || fail "the page is not drawn with its text: $line"
screenshot reader-pdf

xdotool windowactivate --sync "$(main_window_id)"
run_in_page 'document.querySelector("foliate-view").focus()'
xdotool key --clearmodifiers ctrl+f
wait_for_log '^\[JS\] search: opened$' 10 >/dev/null
run_in_page 'document.getElementById("search-input").value = "竹影摇窗"'
xdotool key --clearmodifiers Return
wait_for_log '^\[JS\] search: 竹影摇窗 1 hits in 1 sections after [0-9]+ ms$' 30 >/dev/null
wait_for_log '^\[JS\] search: at hit 1/1 section=0 竹影摇窗$' 10 >/dev/null
screenshot reader-pdf-search
xdotool key --clearmodifiers Escape
wait_for_log '^\[JS\] search: closed$' 10 >/dev/null

run_in_page 'document.querySelector("foliate-view").focus()'
xdotool key --clearmodifiers ctrl+d
wait_for_log '^\[JS\] notes: bookmark added epubcfi' 10 >/dev/null
page_script 'const d = document.querySelector("foliate-view").renderer.getContents().map((c) => c.doc).find((doc) => doc?.querySelector(".text"));
  const span = [...d.querySelectorAll(".text span")].find((s) => s.textContent.includes("竹影摇窗"));
  const node = span.firstChild; const at = node.nodeValue.indexOf("竹影摇窗");
  const r = d.createRange(); r.setStart(node, at); r.setEnd(node, at + 4);
  d.getSelection().removeAllRanges(); d.getSelection().addRange(r); d.dispatchEvent(new PointerEvent("pointerup"));'
wait_for_log '^\[JS\] reader: selected 竹影摇窗$' 10 >/dev/null
run_in_page 'document.querySelector("#selection-menu .swatch").click()'
wait_for_log '^\[JS\] notes: highlight yellow 竹影摇窗$' 10 >/dev/null
stop_app
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] notes: 1 bookmarks, 1 highlights for 纸本山居$' 60 >/dev/null
wait_for_log '^\[JS\] reader: opened 纸本山居 restored$' 60 >/dev/null
xdotool windowactivate --sync "$(main_window_id)"
xdotool key --clearmodifiers Escape
sleep 0.5
run_in_page 'const c = document.querySelector("#shelf .cover"); window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "pdf cover " + c.tagName + " " + (c.naturalHeight > 0)}}))'
wait_for_log '^\[JS\] pdf cover IMG true$' 10 >/dev/null
screenshot reader-pdf-shelf
echo "a PDF opened, searched, marked and highlighted"

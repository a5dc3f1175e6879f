#!/usr/bin/env bash
# Layout and reading aids in the real window, on EPUBs with Chinese text, footnotes and a figure:
# a book that declares vertical writing is shown vertical-rl with its pages turning right to left;
# scrolled mode; a footnote opens in a pop-over without leaving the page; the figure opens in the
# viewer and zooms; where-am-I with the slider; the key sheet (F1); the shelf found by title and
# sorted, with a cover taken from the first image of a book that declares none.
source "$(dirname "$0")/lib.sh"

plant_imported_epub --notes
python3 "$(dirname "$0")/make_epub.py" --notes --vertical --no-cover --title=竖排山居 "$APP_DATA/import/1-1-竖排山居.epub" "$E2E_HOME/cover.png"
last_at() { grep -E '^\[JS\] reader: at ' "$APP_LOG" | tail -1; }
page_of() { [[ "$1" =~ section=([0-9-]+)\ page=([0-9]+)/ ]] && echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"; }
# painted NAME: waits for two painted frames before the screenshot NAME.
painted() {
  run_in_page "requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: 'jlog', args: {msg: 'painted $1'}}))))"
  wait_for_log "^\\[JS\\] painted $1\$" 10 >/dev/null
  screenshot "$1"
}

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
run_in_page "KivNative.onFilesPicked([{name: '竖排山居.epub', url: '/import/1-1-竖排山居.epub'}])"
wait_for_log '^\[JS\] reader: opened 竖排山居 from the start$' 60 >/dev/null
wait_for_log '^\[JS\] reader: section 0 vertical pages rtl$' 30 >/dev/null
first=$(page_of "$(wait_for_log '^\[JS\] reader: at section=0 ' 30)")
xdotool windowactivate --sync "$(main_window_id)"
run_in_page 'document.querySelector("foliate-view").focus()'
sleep 0.5
page_script 'const d = document.querySelector("foliate-view").renderer.getContents()[0].doc;
  jlog("writing " + d.defaultView.getComputedStyle(d.body).writingMode)'
wait_for_log '^\[JS\] writing vertical-rl$' 10 >/dev/null
painted reader-vertical
# The footnote reference opens its note beside it; the page stays.
page_script 'const d = document.querySelector("foliate-view").renderer.getContents()[0].doc;
  d.querySelector("a[href=\"#fn1\"]").click()'
wait_for_log '^\[JS\] footnote: 注一：旧事，指山中人多年前的往事。$' 10 >/dev/null
page_script 'const r = document.getElementById("footnote-panel").getBoundingClientRect();
  jlog("footnote box " + (r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight ? "inside" : "outside " + JSON.stringify(r)))'
wait_for_log '^\[JS\] footnote box inside$' 10 >/dev/null
painted reader-footnote
[[ "$(probe_text)" == *"注一：旧事"* ]] || fail "the footnote pop-over is not shown"
xdotool key --clearmodifiers Escape
sleep 0.3
# A superscript number pointing into the notes file is a note too.
page_script 'const d = document.querySelector("foliate-view").renderer.getContents()[0].doc;
  d.querySelector("sup a").click()'
wait_for_log '^\[JS\] footnote: 注二：新愁，是今年秋天才有的心事。$' 10 >/dev/null
[[ $(count_log '^\[JS\] reader: at section=[1-9]') -eq 0 ]] || fail "a footnote left the page"
xdotool key --clearmodifiers Escape

# The figure opens in the viewer, zooms in, and closes with Esc.
page_script 'const d = document.querySelector("foliate-view").renderer.getContents()[0].doc;
  d.querySelector("figure img").dispatchEvent(new MouseEvent("click", {bubbles: true}))'
wait_for_log '^\[JS\] image: shown 400x600$' 10 >/dev/null
run_in_page 'document.getElementById("image-zoom-in").click(); document.getElementById("image-zoom-in").click()'
sleep 0.3
text=$(probe_text)
[[ "$text" == *"适合窗口"* && "$text" =~ \|1[0-9][0-9]%\| ]] || fail "the viewer shows no zoom above 100%: $text"
painted reader-image-viewer
xdotool key --clearmodifiers Escape
sleep 0.3
[[ "$(probe_text)" != *"适合窗口"* ]] || fail "Esc did not close the image viewer"

# ← is the next page of a vertical book.
before=$(count_log '^\[JS\] reader: at ')
xdotool key --clearmodifiers Left
wait_for_count '^\[JS\] reader: at ' $((before + 1)) 10
next=$(page_of "$(last_at)")
[[ "${next#* }" -gt "${first#* }" ]] || fail "← did not turn a vertical book on: $first then $next"
painted reader-vertical-next


# F1 lists every shortcut.
xdotool key --clearmodifiers F1
wait_for_log '^\[JS\] reader: key sheet shown$' 10 >/dev/null
text=$(probe_text)
for want in Ctrl+F Ctrl+D Ctrl+E F3 在书中搜索 导出笔记为 快捷键一览; do [[ "$text" == *"$want"* ]] || fail "the key sheet lacks $want"; done
painted reader-keys
xdotool key --clearmodifiers Escape

# Back on the shelf: the second book.
xdotool key --clearmodifiers Escape
wait_for_log '^\[JS\] reader: saved ' 10 >/dev/null
hand_over_book 山居笔记.epub
wait_for_log '^\[JS\] reader: section 1 horizontal pages ltr$' 30 >/dev/null
sleep 0.5
where=$(probe_text)
[[ "$where" =~ 位置\ [0-9]+\ /\ [0-9]+\ ·\ [0-9]+%\ ·\ 本章还剩\ [^|]*分钟\ ·\ 全书还剩\ [^|]*分钟 ]] || fail "where-am-I is not shown: $where"
# The slider goes to a place in the book; its marks are the chapters.
page_script 'jlog("marks " + document.querySelectorAll("#chapter-marks .chapter-mark").length);
  const s = document.getElementById("progress-slider"); s.value = "900"; s.dispatchEvent(new Event("change"))'
wait_for_log '^\[JS\] marks 3$' 10 >/dev/null
wait_for_log '^\[JS\] reader: at section=3 ' 10 >/dev/null

# Scrolled: the layout panel switches the flow; the text scrolls in one long column.
xdotool windowactivate --sync "$(main_window_id)"
run_in_page 'document.querySelector("foliate-view").focus()'
xdotool key --clearmodifiers ctrl+comma
sleep 0.3
painted reader-layout-panel
run_in_page 's = document.querySelector("#layout-controls [data-pref=flow]"); s.value = "scrolled"; s.dispatchEvent(new Event("change"))'
wait_for_log '^\[JS\] reader: layout flow=scrolled$' 10 >/dev/null
xdotool key --clearmodifiers Escape
page_script 'const r = document.querySelector("foliate-view").renderer; jlog("flow " + r.getAttribute("flow") + " scrolled " + r.scrolled)'
wait_for_log '^\[JS\] flow scrolled scrolled true$' 10 >/dev/null
before=$(count_log '^\[JS\] reader: at ')
xdotool key --clearmodifiers Next
wait_for_count '^\[JS\] reader: at ' $((before + 1)) 10
sleep 0.5
painted reader-scrolled

# The shelf: found by title, sorted by title, and the book without a declared cover shows its figure.
xdotool key --clearmodifiers Escape
sleep 0.5
run_in_page 'const c = [...document.querySelectorAll("#shelf .book")].find((b) => b.textContent.includes("竖排山居")).querySelector(".cover");
  window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "figure cover " + c.tagName + " " + c.naturalWidth + "x" + c.naturalHeight}}))'
wait_for_log '^\[JS\] figure cover IMG 240x360$' 10 >/dev/null
run_in_page 's = document.getElementById("shelf-sort"); s.value = "title"; s.dispatchEvent(new Event("change"))'
wait_for_log '^\[JS\] library: sorted by title$' 10 >/dev/null
page_script 'jlog("shelf order " + [...document.querySelectorAll("#shelf .book-title")].map((t) => t.textContent).join(","))'
wait_for_log '^\[JS\] shelf order 山居笔记,竖排山居$' 10 >/dev/null
run_in_page 'i = document.getElementById("shelf-search"); i.value = "竖排"; i.dispatchEvent(new Event("input"))'
wait_for_log '^\[JS\] library: 1 of 2 match 竖排$' 10 >/dev/null
painted reader-shelf-search
echo "vertical, footnotes, image viewer, key sheet, where-am-I, scrolled and the shelf's search and sort work"

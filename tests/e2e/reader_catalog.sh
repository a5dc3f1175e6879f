#!/usr/bin/env bash
# An OPDS catalogue on a local web site, read through the shell's fetch proxy: added by its
# address, browsed from its navigation feed to a page of books, searched through its OpenSearch
# description, and a book downloaded into the library; a catalogue that cannot be reached shows
# the proxy's own words.
source "$(dirname "$0")/lib.sh"

site="$E2E_HOME/site"
mkdir -p "$site/opds/books" "$site/opds/covers"
cp "$(dirname "$0")/../kernel/fixtures/opds/"{root,new,opensearch}.xml "$site/opds/"
# The search answers with a page of its own: the feed's first book.
python3 - "$site/opds" <<'PY'
import re, sys
feed = open(f"{sys.argv[1]}/new.xml", encoding="utf-8").read()
first = re.search(r"<entry>.*?</entry>", feed, re.S).group(0)
head = feed[:feed.index("<entry>")].replace("<title>新书上架</title>", "<title>搜索结果</title>")
head = re.sub(r'\s*<link rel="next"[^>]*/>', "", head)
open(f"{sys.argv[1]}/search.xml", "w", encoding="utf-8").write(head + first + "\n</feed>\n")
PY
convert -size 400x600 gradient:'#7a4b12-#f4ecd8' "$site/opds/covers/shanju.png"
python3 "$(dirname "$0")/make_epub.py" "$site/opds/books/山居.epub" "$site/opds/covers/shanju.png"
serve_folder "$site"
catalog="http://127.0.0.1:$SITE_PORT/opds/root.xml"

page() { run_in_page "$1"; }
start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
# One script at a time: the probe reads its script file when signalled, so a second one written
# at once would replace the first.
page "document.getElementById('catalog-button').click();
      document.getElementById('catalog-address').value = '127.0.0.1:1/nothing';
      document.getElementById('catalog-add').requestSubmit()"
wait_for_log '^\[JS\] catalog: add failed ' 30 >/dev/null
line=$(grep -m1 '^\[JS\] catalog: add failed ' "$APP_LOG")
# The scheme is taken as https, and nothing listens on port 1: the proxy's 502 text as it came.
[[ "$line" == "[JS] catalog: add failed 连不上书源："* ]] || fail "the proxy's text was not shown: $line"

page "document.getElementById('catalog-address').value = '$catalog';
      document.getElementById('catalog-add').requestSubmit()"
wait_for_log '^\[JS\] catalog: added 岚卷测试书城$' 30 >/dev/null
page 'document.querySelector("#catalog-list .catalog-open").click()'
wait_for_log '^\[JS\] catalog: feed 岚卷测试书城 1$' 30 >/dev/null
page 'document.querySelector("#catalog-list .catalog-open").click()'
wait_for_log '^\[JS\] catalog: feed 新书上架 3$' 30 >/dev/null
sleep 1  # the cover arrives through the proxy
text=$(probe_text)
for want in 山居笔记 林岚、佚名 "下载（EPUB）" 没有可下载的格式 下一页; do
  [[ "$text" == *"$want"* ]] || fail "the feed page lacks $want: $text"
done
[[ "$text" != *"<script>"* && "$text" != *"<p>"* ]] || fail "markup of the catalogue reached the page as markup: $text"
page 'const c = document.querySelector("#catalog-list .catalog-cover");
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "catalog cover " + c.naturalWidth + "x" + c.naturalHeight}}));'
wait_for_log '^\[JS\] catalog cover 400x600$' 10 >/dev/null
screenshot reader-catalog

page "document.getElementById('catalog-terms').value = '山居'; document.getElementById('catalog-search').requestSubmit()"
wait_for_log '^\[JS\] catalog: feed 搜索结果 1$' 30 >/dev/null
grep -qxF "[JS] catalog: search http://127.0.0.1:$SITE_PORT/opds/search.xml?q=%E5%B1%B1%E5%B1%85&start=0" "$APP_LOG" ||
  fail "the search did not follow the OpenSearch template: $(grep -m1 '^\[JS\] catalog: search ' "$APP_LOG")"
page 'document.querySelector("#catalog-list .catalog-download").click()'
wait_for_log '^\[JS\] catalog: downloaded 山居\.epub as 山居笔记$' 60 >/dev/null
wait_for_log '^\[JS\] library: added 山居笔记$' 10 >/dev/null

page 'document.getElementById("catalog-back").click(); document.getElementById("catalog-back").click();
      document.getElementById("catalog-back").click(); document.getElementById("catalog-back").click()'
sleep 0.5
text=$(probe_text)
[[ "$text" == *"山居笔记"* && "$text" == *"未读"* ]] || fail "the downloaded book is not on the shelf: $text"
echo "catalogue added, browsed, searched and a book downloaded through the proxy"

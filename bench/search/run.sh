#!/usr/bin/env bash
# Search in a book of 10 MB of Chinese text, in the real window: the reader's search (typed into
# its panel, listed and outlined as a user sees it) against foliate-js's own search generator
# (view.search, the reference, run in the same page on the same book), taking turns. For each of
# two phrases, one found once early in the book and one found in every paragraph: the time to the
# first result and to the last, and the PSS of the web process after the searches.
# Usage: bench/search/run.sh BUILD_DIR [runs]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
runs="${2:-${BENCH_ROUNDS:-3}}"
here="$(cd "$(dirname "$0")" && pwd)"
tests="$here/../../tests/e2e"
[[ -x "$build/bin/shell_probe_harness" ]] || { echo "build $build first" >&2; exit 1; }
if [[ -z "${LANJUAN_BENCH_INNER:-}" ]]; then
  exec env LANJUAN_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
    bash "$here/run.sh" "$build" "$runs" 2> >(grep -v -e dbus-daemon -e portal -e pw.conf >&2)
fi

work=$(mktemp -d /tmp/lanjuan-bench-search-XXXXXX)
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
source "$here/../process_memory.sh"
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then for p in $(descendants "$pid" | tac); do kill "$p" 2>/dev/null || true; done; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
convert -size 400x600 gradient:'#2f6f9f-#9fd3c7' "$work/cover.png"
# 120 chapters of 400 paragraphs: about 10 MB of text in the book's documents.
python3 "$tests/make_epub.py" --notes --paragraphs=400 "$work/big.epub" "$work/cover.png" 120
text_mb=$(unzip -p "$work/big.epub" 'OEBPS/c*.xhtml' | wc -c | awk '{ printf "%.1f", $1 / 1048576 }')
echo "book: $(stat -c %s "$work/big.epub") bytes, $text_mb MB of chapter documents"

mkdir -p "$work/home/data/VadIruzoz/import"
cp "$work/big.epub" "$work/home/data/VadIruzoz/import/1-0-big.epub"
export PROBE_SCRIPT="$work/probe.js"
log="$work/app.log"
env HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" \
  "$build/bin/shell_probe_harness" >"$log" 2>&1 &
pid=$!
source "$here/../probe_harness.sh"
wait_log '^\[JS\] reader: ready$'
probe "KivNative.onFilesPicked([{name: 'big.epub', url: '/import/1-0-big.epub'}])"
wait_log '^\[JS\] reader: opened .* from the start$' 1 300
sleep 2

# ours QUERY: the reader's search panel, as typed and submitted; the page logs both times.
ours() {
  local before
  before=$(grep -E -c "^\\[JS\\] search: $1 [0-9]+ hits" "$log" || true)
  probe "document.getElementById('search-panel').hidden || document.getElementById('search-close').click();
    document.getElementById('search-button').click(); document.getElementById('search-input').value = '$1';
    document.getElementById('search-form').requestSubmit()"
  wait_log "^\\[JS\\] search: $1 [0-9]+ hits" $((before + 1)) 300
  local first done
  first=$(grep -E "^\\[JS\\] search: first hit of $1 after " "$log" | tail -1 | awk '{print $(NF-1)}')
  done=$(grep -E "^\\[JS\\] search: $1 [0-9]+ hits" "$log" | tail -1 | awk '{print $(NF-1)}')
  echo "$first $done" >>"$work/ours.$1"
}
# reference QUERY: foliate-js's view.search over the same book, timed in the page the same way
# (first result yielded, then "done").
reference() {
  local before
  before=$(grep -E -c "^\\[JS\\] reference $1 " "$log" || true)
  probe "(async () => {
    document.getElementById('search-panel').hidden || document.getElementById('search-close').click();
    const view = document.querySelector('foliate-view'); const start = performance.now(); let first = null; let hits = 0;
    for await (const r of view.search({ query: '$1' })) {
      if (r === 'done') break;
      if (r.subitems) { hits += r.subitems.length; first ??= performance.now() - start; }
    }
    const done = performance.now() - start; view.clearSearch();
    window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: 'jlog',
      args: { msg: 'reference $1 ' + hits + ' hits first ' + Math.round(first) + ' done ' + Math.round(done) } }));
  })()"
  wait_log "^\\[JS\\] reference $1 " $((before + 1)) 300
  grep -E "^\\[JS\\] reference $1 " "$log" | tail -1 | awk '{print $7, $9}' >>"$work/reference.$1"
}

web_mb() {
  local web
  web=$(pgrep -f WebKitWebProcess | while read -r p; do descendants "$pid" | grep -qx "$p" && echo "$p"; done)
  awk -v k="$(pss_kb $web)" 'BEGIN { printf "%.1f", k / 1024 }'
}
# The web process with the book open, then after the reader's own searches of both phrases (the
# first of the runs, before the reference has run), then after everything.
opened_mb=$(web_mb)
for query in 竹影摇窗 钟声; do ours "$query"; done
searched_mb=$(web_mb)

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
status=0
for query in 竹影摇窗 钟声; do
  # The warm-up search above is the first of our runs.
  for run in $(seq "$runs"); do
    ((run == 1)) || ours "$query"
    reference "$query"
  done
  hits=$(grep -E "^\\[JS\\] search: $query [0-9]+ hits" "$log" | tail -1 | awk '{print $4}')
  o_first=$(cut -d' ' -f1 "$work/ours.$query" | median); o_done=$(cut -d' ' -f2 "$work/ours.$query" | median)
  r_first=$(cut -d' ' -f1 "$work/reference.$query" | median); r_done=$(cut -d' ' -f2 "$work/reference.$query" | median)
  [[ -z "${BENCH_VERBOSE:-}" ]] || { echo "ours $query: $(tr '\n' ' ' <"$work/ours.$query")"; echo "reference $query: $(tr '\n' ' ' <"$work/reference.$query")"; }
  printf '%s (%s hits), median of %d: first result %s ms (reference %s ms, ratio %s; goal < 300 ms), whole book %s ms (reference %s ms, ratio %s; goal < 3000 ms)\n' \
    "$query" "$hits" "$runs" "$o_first" "$r_first" "$(ratio "$o_first" "$r_first")" "$o_done" "$r_done" "$(ratio "$o_done" "$r_done")"
  awk -v f="$o_first" -v d="$o_done" 'BEGIN { exit !(f < 300 && d < 3000) }' || status=1
done
printf 'web process PSS: %s MB with the book open, %s MB after the reader searched the whole book for both phrases, %s MB after all runs\n' \
  "$opened_mb" "$searched_mb" "$(web_mb)"
exit $status

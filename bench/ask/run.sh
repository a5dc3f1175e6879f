#!/usr/bin/env bash
# 问书 in the real window against stand-in llama-servers that spend a set time per token:
#  - indexing rate: a book of CHAPTERS chapters indexed through the reader's panel, against the
#    same passages posted to the same embedding server directly from the page, in the same
#    batches, one after another (the server's own rate);
#  - question to first token: the time from submitting a question to the answer's first piece on
#    screen, minus the time spent waiting for the two models (the question's vector, the chat
#    server's first token), over the book's whole index;
#  - memory of the index per 1,000 passages: the search worker's table, and the growth of the
#    library's data on disk ("books" in the disk-use page).
# Planted checks first, or no figure is given: the direct side must take at least the time the
# server spends per token on the tokens it reports, and a chat server that waits 300 ms before
# its first token must be counted as the model's time, not the reader's.
# Usage: bench/ask/run.sh BUILD_DIR [questions]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
questions="${2:-${BENCH_ROUNDS:-5}}"
chapters="${BENCH_CHAPTERS:-500}"
paragraphs="${BENCH_PARAGRAPHS:-20}"
us_per_token="${BENCH_US_PER_TOKEN:-300}"
here="$(cd "$(dirname "$0")" && pwd)"
tests="$here/../../tests/e2e"
[[ -x "$build/bin/shell_probe_harness" && -x "$build/bin/llama_server_stand_in" ]] || { echo "build $build first" >&2; exit 1; }
if [[ -z "${LANJUAN_BENCH_INNER:-}" ]]; then
  exec env LANJUAN_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
    bash "$here/run.sh" "$build" "$questions" 2> >(grep -v -e dbus-daemon -e portal -e pw.conf >&2)
fi

source "$here/../private_home.sh"
private_home ask
export LIBGL_ALWAYS_SOFTWARE=1
app_data="$XDG_DATA_HOME/VadIruzoz"
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

convert -size 400x600 gradient:'#2f6f9f-#9fd3c7' "$work/cover.png"
mkdir -p "$app_data/import" "$app_data/assets/llm/bin" "$app_data/assets/llm/models"
python3 "$tests/make_epub.py" --fact --paragraphs="$paragraphs" "$app_data/import/1-0-book.epub" "$work/cover.png" "$chapters"
ln -s "$build/bin/llama_server_stand_in" "$app_data/assets/llm/bin/llama-server"
models="$app_data/assets/llm/models"
printf 'GGUF stand-in\nembed_us_per_token=%s\nembed_dim=512\n' "$us_per_token" >"$models/bge-small-zh-v1_5-q8_0.gguf"
printf 'GGUF stand-in\nstream_ms=0\n' >"$models/qwen1_5-0_5b-chat-q4_k_m.gguf"
# The planted slow chat model: 300 ms before its first token.
printf 'GGUF stand-in\nstream_ms=0\nfirst_token_ms=300\n' >"$models/qwen1_5-1_8b-chat-q4_k_m.gguf"

export PROBE_SCRIPT="$work/probe.js"
log="$work/app.log"
"$build/bin/shell_probe_harness" >"$log" 2>&1 &
pid=$!
source "$here/../probe_harness.sh"
last() { grep -E -- "$1" "$log" | tail -1; }
# page SCRIPT: runs SCRIPT in an async function of the page, with jlog() at hand.
page() {
  probe "(async () => { const jlog = (m) => window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: \"jlog\", args: {msg: m}})); $1 })()"
}
books_bytes() {
  page 'const s = await NativeBridge.storage.stats(); jlog("books bytes " + s.items.find((i) => i.id === "books").bytes)'
  wait_log '^\[JS\] books bytes ' "$1" 30
  last '^\[JS\] books bytes ' | awk '{print $4}'
}
wait_log '^\[JS\] reader: ready$'
page "KivNative.onFilesPicked([{name: 'book.epub', url: '/import/1-0-book.epub'}])"
wait_log '^\[JS\] reader: opened .* from the start$' 1 300
sleep 2
before_bytes=$(books_bytes 1)

# Indexing through the panel, as a reader starts it.
page 'document.getElementById("ask-button").click(); await new Promise((r) => setTimeout(r, 500)); document.getElementById("ask-index-start").click()'
wait_log '^\[JS\] ask: [0-9]+ passages in [0-9]+ sections after ' 1 900
wait_log '^\[JS\] ask: index done ' 1 3600
split_line=$(last '^\[JS\] ask: [0-9]+ passages in ')
passages=$(awk '{print $3}' <<<"$split_line")
split_ms=$(awk '{print $(NF-1)}' <<<"$split_line")
embed_s=$(last '^\[JS\] ask: index done ' | awk '{print $(NF-1)}')
sleep 3
after_bytes=$(books_bytes 2)

# The same passages posted directly, in the same batches, one after another.
page 'const store = await import("./app/ask_store.js"); const { BATCH } = await import("./app/ask_indexer.js");
  const book = (await (await import("./app/library_db.js")).listBooks())[0]; const state = await store.getIndex(book.id);
  const server = await window.__KIV_LLM.start(state.model); let tokens = 0; let spent = 0;
  for (let from = 0; from < state.total; from += BATCH) {
    const texts = (await store.readPassages(book.id, from, Math.min(state.total, from + BATCH))).map((p) => p.text);
    const at = performance.now();
    const answer = await fetch(server.base + "/embeddings", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ model: server.model, input: texts }) });
    tokens += (await answer.json()).usage.prompt_tokens; spent += performance.now() - at;
  }
  jlog("direct " + state.total + " passages " + tokens + " tokens in " + (spent / 1000).toFixed(3) + " s")'
wait_log '^\[JS\] direct [0-9]+ passages ' 1 3600
direct_line=$(last '^\[JS\] direct ')
direct_tokens=$(awk '{print $5}' <<<"$direct_line")
direct_s=$(awk '{print $(NF-1)}' <<<"$direct_line")

# Planted: the direct side did the server's work.
awk -v s="$direct_s" -v t="$direct_tokens" -v u="$us_per_token" 'BEGIN { exit !(s >= t * u / 1e6) }' ||
  { echo "planted check failed: $direct_tokens tokens at $us_per_token µs each cannot take $direct_s s" >&2; exit 1; }

# ask QUESTION N: submits the question, waits for its Nth first-token line.
ask() {
  page "document.getElementById('ask-input').value = '$1'; document.getElementById('ask-form').requestSubmit()"
  wait_log '^\[JS\] ask: answered ' "$2" 120
}
asked=0
: >"$work/own"
# Planted: the slow chat model is started first, so the panel uses it.
page 'const s = await window.__KIV_LLM.start("qwen1_5-1_8b"); jlog("chat " + s.model)'
wait_log '^\[JS\] chat qwen1_5-1_8b$' 1 60
ask "白鹤叫什么名字？" $((asked += 1))
planted=$(last '^\[JS\] ask: first token after ')
planted_models=$(sed -E 's/.*\(models ([0-9]+) ms.*/\1/' <<<"$planted")
page 'const s = await window.__KIV_LLM.start("qwen1_5-0_5b"); jlog("chat " + s.model)'
wait_log '^\[JS\] chat qwen1_5-0_5b$' 1 60
for round in $(seq "$questions"); do
  ask "第${round}章里，远处的钟声是从哪里传来的？" $((asked += 1))
  last '^\[JS\] ask: first token after ' >>"$work/own"
done
((planted_models >= 300)) || { echo "planted check failed: a 300 ms first token counted as $planted_models ms of the models': $planted" >&2; exit 1; }
nearest=$(last '^\[JS\] ask: nearest ')
count=$(sed -E 's/.* of ([0-9]+) in .*/\1/' <<<"$nearest")
table_bytes=$(sed -E 's/.* table ([0-9]+) bytes$/\1/' <<<"$nearest")
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
own=$(sed -E 's/.*own ([0-9]+) ms.*/\1/' "$work/own" | median)
total=$(sed -E 's/.*after ([0-9]+) ms.*/\1/' "$work/own" | median)
search_ms=$(grep -E '^\[JS\] ask: nearest ' "$log" | tail -n "$questions" | sed -E 's/.* in ([0-9.]+) ms, table .*/\1/' | median)
[[ -z "${BENCH_VERBOSE:-}" ]] || { echo "$split_line"; echo "$direct_line"; echo "planted: $planted"; cat "$work/own"; }

rate=$(awk -v p="$passages" -v s="$embed_s" 'BEGIN { printf "%.1f", p / s }')
rate_all=$(awk -v p="$passages" -v s="$embed_s" -v m="$split_ms" 'BEGIN { printf "%.1f", p / (s + m / 1000) }')
direct_rate=$(awk -v p="$passages" -v s="$direct_s" 'BEGIN { printf "%.1f", p / s }')
ratio=$(awk -v a="$rate" -v b="$direct_rate" 'BEGIN { printf "%.2f", a / b }')
ratio_all=$(awk -v a="$rate_all" -v b="$direct_rate" 'BEGIN { printf "%.2f", a / b }')
echo "book: $chapters chapters of $paragraphs paragraphs, $passages passages ($direct_tokens tokens); stand-in embedding at $us_per_token µs a token"
printf 'indexing: %s passages/s embedding (%.2f s), %s passages/s with reading the book (%s ms); server directly %s passages/s (%s s): ratio %s, with reading %s (goal >= 0.9)\n' \
  "$rate" "$embed_s" "$rate_all" "$split_ms" "$direct_rate" "$direct_s" "$ratio" "$ratio_all"
printf 'question to first token (median of %s): %s ms, of which the reader %s ms (goal < 100 ms), nearest of %s passages in %s ms; planted 300 ms model counted as %s ms of the models\n' \
  "$questions" "$total" "$own" "$count" "$search_ms" "$planted_models"
awk -v b="$((after_bytes - before_bytes))" -v p="$passages" -v t="$table_bytes" -v c="$count" 'BEGIN {
  printf "memory per 1000 passages: search worker table %.2f MB (%d bytes for %d vectors of 512 numbers), library data on disk %.2f MB\n", t / c * 1000 / 1048576, t, c, b / p * 1000 / 1048576 }'
awk -v r="$ratio" -v o="$own" 'BEGIN { exit !(r >= 0.9 && o < 100) }' || { echo "goal missed"; exit 1; }

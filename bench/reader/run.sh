#!/usr/bin/env bash
# The reader against Foliate (Debian's GTK e-book reader, installed here when missing): each opens
# the same EPUB from the command line, a small one and a 10 MB one made here, in a fresh HOME; the
# time from the start to its first page of text on screen (read off the screen, the same way for
# both) and the PSS of all its processes two seconds later. Then the reader turns 100 pages of the
# large book: the median turn and the web process's PSS afterwards.
# Usage: bench/reader/run.sh BUILD_DIR [runs]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
runs="${2:-${BENCH_ROUNDS:-5}}"
here="$(cd "$(dirname "$0")" && pwd)"
tests="$here/../../tests/e2e"
[[ -x "$build/bin/lanjuan" && -x "$build/bin/shell_probe_harness" ]] || { echo "build $build first" >&2; exit 1; }
if ! command -v foliate >/dev/null; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends foliate >/dev/null
fi
if [[ -z "${LANJUAN_BENCH_INNER:-}" ]]; then
  exec env LANJUAN_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
    bash "$here/run.sh" "$build" "$runs" 2> >(grep -v -e dbus-daemon -e portal -e pw.conf >&2)
fi

work=$(mktemp -d /tmp/lanjuan-bench-reader-XXXXXX)
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
trap 'kill $wm_pid 2>/dev/null; rm -rf "$work"' EXIT
convert -size 400x600 gradient:'#2f6f9f-#9fd3c7' "$work/cover.png"
python3 "$tests/make_epub.py" "$work/small.epub" "$work/cover.png"
python3 "$tests/make_epub.py" "$work/large.epub" "$work/cover.png" 60 9
echo "books: small $(stat -c %s "$work/small.epub") bytes, large $(stat -c %s "$work/large.epub") bytes"

now_ms() { date +%s%3N; }
source "$(dirname "$0")/../process_memory.sh"
fresh_home() { rm -rf "$work/home" && mkdir -p "$work/home"; }
# Started through env, so that $! is the app itself (signals reach it, not a subshell).
home_env=(HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
          XDG_CACHE_HOME="$work/home/cache")
# stop PID: ends the app and its helper processes, and waits until all are gone (the next start
# would otherwise hand its book to the one still running, as a second start of an app does).
stop() {
  local pids pid
  pids=$(descendants "$1" | tac)
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  wait "$1" 2>/dev/null || true
  local alive
  for _ in $(seq 50); do
    alive=0
    for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive=1; done
    ((alive)) || return 0
    sleep 0.1
  done
  for pid in $pids; do kill -9 "$pid" 2>/dev/null || true; done
}

# one_run NAME BOOK COMMAND...: appends "ms kb" of one fresh start to $work/NAME.BOOK.
one_run() {
  local name=$1 book=$2
  shift 2
  fresh_home
  local start pid ms kb
  start=$(now_ms)
  env "${home_env[@]}" "$@" "$work/$book.epub" >"$work/$name.log" 2>&1 &
  pid=$!
  ms=$(python3 "$here/text_on_screen.py" "$start" 90) || { echo "$name: no page of $book" >&2; tail "$work/$name.log" >&2; stop "$pid"; return 1; }
  sleep 2
  kb=$(pss_kb $(descendants "$pid"))
  stop "$pid"
  echo "$ms $kb" >>"$work/$name.$book"
  [[ -z "${BENCH_VERBOSE:-}" ]] || echo "$name $book: $ms ms, $kb KB"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

status=0
for book in small large; do
  : >"$work/foliate.$book" && : >"$work/lanjuan.$book"
  for _ in $(seq "$runs"); do
    # Taking turns, so a busy moment of the machine hits both.
    one_run foliate "$book" foliate || status=1
    one_run lanjuan "$book" "$build/bin/lanjuan" || status=1
  done
  f_ms=$(cut -d' ' -f1 "$work/foliate.$book" | median); l_ms=$(cut -d' ' -f1 "$work/lanjuan.$book" | median)
  f_kb=$(cut -d' ' -f2 "$work/foliate.$book" | median); l_kb=$(cut -d' ' -f2 "$work/lanjuan.$book" | median)
  printf '%s book, start to first page (median of %d): Foliate %s ms, reader %s ms, ratio %s (goal <= 0.50)\n' \
    "$book" "$runs" "$f_ms" "$l_ms" "$(ratio "$l_ms" "$f_ms")"
  printf '%s book, PSS 2 s later (median of %d): Foliate %.1f MB, reader %.1f MB, ratio %s (goal <= 0.70)\n' \
    "$book" "$runs" "$(awk -v k="$f_kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$l_kb" 'BEGIN { print k / 1024 }')" \
    "$(ratio "$l_kb" "$f_kb")"
done

# 100 page turns in the large book, timed in the page: from next() to the new page's relocate
# event and the frame after it.
# The probe harness evaluates $PROBE_SCRIPT on SIGUSR2; the book is handed over as the import
# chooser would (the harness installs its probes only when started without files).
fresh_home
export PROBE_SCRIPT="$work/probe.js"
env "${home_env[@]}" "$build/bin/shell_probe_harness" >"$work/turns.log" 2>&1 &
pid=$!
for _ in $(seq 900); do grep -q '^\[JS\] reader: ready' "$work/turns.log" && break; sleep 0.1; done
mkdir -p "$work/home/data/VadIruzoz/import"
cp "$work/large.epub" "$work/home/data/VadIruzoz/import/1-0-large.epub"
echo "KivNative.onFilesPicked([{name: 'large.epub', url: '/import/1-0-large.epub'}])" >"$PROBE_SCRIPT"
kill -USR2 "$pid"
for _ in $(seq 900); do grep -q '^\[JS\] reader: opened ' "$work/turns.log" && break; sleep 0.1; done
sleep 1
cat >"$PROBE_SCRIPT" <<'JS'
(async () => {
  const view = document.querySelector("foliate-view");
  const times = [];
  for (let i = 0; i < 100; i += 1) {
    const moved = new Promise((resolve) => view.addEventListener("relocate", resolve, { once: true }));
    const start = performance.now();
    await view.next();
    await moved;
    await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog",
    args: { msg: `turns median ${times[50].toFixed(1)} max ${times[99].toFixed(1)}` } }));
})();
JS
kill -USR2 "$pid"
for _ in $(seq 1200); do grep -q '^\[JS\] turns median ' "$work/turns.log" && break; sleep 0.1; done
line=$(grep -m1 '^\[JS\] turns median ' "$work/turns.log") || { echo "no page turns" >&2; tail "$work/turns.log" >&2; exit 1; }
web_kb=$(pss_kb $(pgrep -f WebKitWebProcess | while read -r p; do descendants "$pid" | grep -qx "$p" && echo "$p"; done))
stop "$pid"
printf '100 page turns of the large book: %s ms median, %s ms at most; web process PSS afterwards %.1f MB\n' \
  "$(awk '{print $4}' <<<"$line")" "$(awk '{print $6}' <<<"$line")" "$(awk -v k="$web_kb" 'BEGIN { print k / 1024 }')"
exit $status

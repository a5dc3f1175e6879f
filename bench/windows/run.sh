#!/usr/bin/env bash
# The mini window and the browser pane against a second bare WebKitGTK view in a process that
# already shows one: the time from opening the mini window to its "页面加载完成" line against
# a second bare window loading the same page, and the PSS each adds (mini window, pane) against
# what the bare second window and a bare second view over the first add. Every run is a fresh
# process with a fresh HOME.
# Usage: bench/windows/run.sh BUILD_DIR [runs]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
runs="${2:-${BENCH_WINDOWS_ROUNDS:-10}}"
settle="${BENCH_SETTLE:-3}"  # seconds a page is given to settle before it is weighed
here="$(cd "$(dirname "$0")" && pwd)"
[[ -x "$build/bin/windows_shell" && -x "$build/bin/windows_bare_views" ]] || {
  echo "build $build with -DLANJUAN_BENCH=ON first" >&2
  exit 1
}
if [[ -z "${LANJUAN_BENCH_INNER:-}" ]]; then
  exec env LANJUAN_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
    bash "$here/run.sh" "$build" "$runs" 2> >(grep -v -e dbus-daemon -e portal -e pw.conf >&2)
fi

work=$(mktemp -d /tmp/lanjuan-bench-windows-XXXXXX)
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
# The bare side's site: the sample kernel, and the page both panes show.
mkdir -p "$work/site"
ln -s "$build/share/lanjuan/www" "$work/site/www"
printf '<!doctype html><meta charset="utf-8"><title>页面</title><h1>内置浏览器</h1><p>%s</p>\n' \
  "$(printf '山间的雾气慢慢散开，溪水沿着石阶流下去。%.0s' $(seq 40))" >"$work/site/page.html"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/site" >/dev/null 2>&1 &
static_pid=$!
trap 'kill $static_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/page.html" && break; sleep 0.1; done
site="http://127.0.0.1:$port"

source "$here/../process_memory.sh"

# wait_for FILE PATTERN: until the file has a line matching the extended regex (60 s at most).
wait_for() {
  for _ in $(seq 12000); do
    grep -E -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.005
  done
  echo "no '$2' in $1" >&2
  cat "$1" >&2
  return 1
}

# one_run NAME SIGNAL MAIN_PATTERN DONE_FILE DONE_PATTERN COMMAND...: in a fresh process whose
# main view has loaded, sends the signal that opens the second view and appends "ms kb" to
# $work/NAME: the milliseconds the process reports in its DONE_PATTERN line (0 without) and the
# PSS the second view added, $settle s after it loaded (the main view had as long to settle).
# One addition a process: each is weighed against the same state.
one_run() {
  local name=$1 signal=$2 main=$3 done_file=$4 done_pattern=$5
  shift 5
  local home="$work/home" log="$work/$name.log"
  rm -rf "$home" "$work/browser.log" && mkdir -p "$home" && : >"$log"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    "$@" >"$log" 2>&1 &
  local pid=$!
  wait_for "$log" "$main" || { kill "$pid"; exit 1; }
  sleep "$settle"
  local before after ms
  before=$(pss_kb $(descendants "$pid"))
  kill "-$signal" "$pid"
  wait_for "$done_file" "$done_pattern" || { kill "$pid"; exit 1; }
  ms=$(grep -E -o -- "$done_pattern[0-9]+ ms" "$done_file" | grep -E -o '[0-9]+' | tail -1 || true)
  sleep "$settle"
  after=$(pss_kb $(descendants "$pid"))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "${ms:-0} $((after - before))" >>"$work/$name"
  [[ -n "${BENCH_VERBOSE:-}" ]] && echo "$name: ${ms:-?} ms, +$((after - before)) KB" || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column() { cut -d' ' -f"$2" "$work/$1" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

bare=("$build/bin/windows_bare_views" "$site/www/index.html" "$site/www/index.html?mini=1&book=bench" "$site/page.html")
shell=("$build/bin/windows_shell" "$site/page.html" "$work/browser.log")
shell_main="页面加载完成: http://[^ ]*/$"
for _ in $(seq "$runs"); do
  # The sides take turns, so a busy moment of the machine hits each.
  one_run bare-window USR2 "^main loaded" "$work/bare-window.log" "^second loaded: " "${bare[@]}"
  one_run mini-window USR2 "$shell_main" "$work/mini-window.log" "^mini loaded: " "${shell[@]}"
  one_run bare-view HUP "^main loaded" "$work/bare-view.log" "^pane loaded" "${bare[@]}"
  one_run pane HUP "$shell_main" "$work/browser.log" "didFinish $site/page.html" "${shell[@]}"
done
bare_ms=$(column bare-window 1) mini_ms=$(column mini-window 1)
bare_window=$(column bare-window 2) mini=$(column mini-window 2)
bare_view=$(column bare-view 2) pane=$(column pane 2)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "open to loaded (median of $runs): bare second window $bare_ms ms, mini window $mini_ms ms, ratio $(ratio "$mini_ms" "$bare_ms") (goal <= 1.20)"
echo "PSS added (median of $runs): bare second window $(mb "$bare_window") MB, mini window $(mb "$mini") MB, ratio $(ratio "$mini" "$bare_window")"
echo "PSS added (median of $runs): bare second view $(mb "$bare_view") MB, browser pane $(mb "$pane") MB, ratio $(ratio "$pane" "$bare_view") (goal <= 1.10)"

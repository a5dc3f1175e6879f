#!/usr/bin/env bash
# Cold start to the kernel's "页面加载完成" line and the memory of the shell (PSS of the process
# and its WebKit child processes) once loaded, against a bare WebKitGTK window loading the same
# sample kernel from a static server; and the shell once more with its web processes in WebKit's
# sandbox, against itself without. Every run is a fresh process with a fresh HOME.
# Usage: bench/startup/run.sh BUILD_DIR [runs]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
runs="${2:-${BENCH_ROUNDS:-5}}"
here="$(cd "$(dirname "$0")" && pwd)"
[[ -x "$build/bin/lanjuan" && -x "$build/bin/startup_bare_window" && -x "$build/bin/shell_probe_harness" ]] || {
  echo "build $build with -DLANJUAN_BENCH=ON first" >&2
  exit 1
}
if [[ -z "${LANJUAN_BENCH_INNER:-}" ]]; then
  # One X server and one session bus for every run of both sides.
  exec env LANJUAN_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
    bash "$here/run.sh" "$build" "$runs" 2> >(grep -v -e dbus-daemon -e portal -e pw.conf >&2)
fi

work=$(mktemp -d /tmp/lanjuan-bench-startup-XXXXXX)
# The bare window has no sandbox (WebKit's default), so the shell is weighed against it without
# one; the "sandboxed" side lifts this.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
www="$build/share/lanjuan/www"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$www" >/dev/null 2>&1 &
static_pid=$!
trap 'kill $static_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

now_ms() { date +%s%3N; }
source "$(dirname "$0")/../process_memory.sh"

# one_run NAME PATTERN COMMAND...: appends "ms kb" of one fresh start to $work/NAME. (Not
# called in a command substitution: the subshell would run the EXIT trap.)
one_run() {
  local name=$1 pattern=$2
  shift 2
  local home="$work/$name-home" log="$work/$name.log"
  rm -rf "$home" && mkdir -p "$home"
  local start end pid
  start=$(now_ms)
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    "$@" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 3000); do
    grep -q -- "$pattern" "$log" && break
    sleep 0.005
  done
  end=$(now_ms)
  grep -q -- "$pattern" "$log" || { echo "no '$pattern' from $name" >&2; cat "$log" >&2; kill "$pid"; exit 1; }
  sleep 2  # let the page settle before weighing it
  local kb
  kb=$(pss_kb $(descendants "$pid"))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$((end - start)) $kb" >>"$work/$name"
  [[ -n "${BENCH_VERBOSE:-}" ]] && echo "$name: $((end - start)) ms, $kb KB" || true
}

# Planted checks: a load that fails gives no figure on either side (a closed port for the bare
# window; the probe harness's server shut as soon as it listens, for the shell).
# no_figure PATTERN COMMAND...: true when the command's log shows no PATTERN within 4 s.
no_figure() {
  local pattern=$1 home="$work/planted-home" pid
  shift
  rm -rf "$home" && mkdir -p "$home"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    "$@" >"$work/planted.log" 2>&1 &
  pid=$!
  sleep 4
  kill $(descendants "$pid" | tac) 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  ! grep -q -- "$pattern" "$work/planted.log"
}
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
no_figure "loaded: " "$build/bin/startup_bare_window" "http://127.0.0.1:$closed/" ||
  { echo "planted check failed: the bare window's failed load gave a figure" >&2; exit 1; }
no_figure "页面加载完成: " env PROBE_REFUSE=1 "$build/bin/shell_probe_harness" ||
  { echo "planted check failed: the shell's failed load gave a figure" >&2; exit 1; }
echo "planted checks: no figure for a failed load on either side"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/bare" && : >"$work/shell" && : >"$work/sandboxed"
sandbox_note=""
for _ in $(seq "$runs"); do
  # The sides take turns, so a busy moment of the machine hits all of them.
  one_run bare "loaded: " "$build/bin/startup_bare_window" "http://127.0.0.1:$port/"
  one_run shell "页面加载完成: " "$build/bin/lanjuan"
  [[ -z "$sandbox_note" ]] || continue
  one_run sandboxed "页面加载完成: " env -u WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS "$build/bin/lanjuan"
  # Where no sandbox can be made, the app runs without one: those figures would mean nothing.
  grep -q '网页进程沙箱已开启' "$work/sandboxed.log" || sandbox_note=$(grep -m1 '网页进程沙箱' "$work/sandboxed.log" || echo "no word on the sandbox")
done
bare_ms=$(cut -d' ' -f1 "$work/bare" | median)
bare_kb=$(cut -d' ' -f2 "$work/bare" | median)
shell_ms=$(cut -d' ' -f1 "$work/shell" | median)
shell_kb=$(cut -d' ' -f2 "$work/shell" | median)
printf 'start to loaded (median of %d): bare %s ms, shell %s ms, ratio %.2f (goal <= 1.20)\n' \
  "$runs" "$bare_ms" "$shell_ms" "$(awk -v a="$shell_ms" -v b="$bare_ms" 'BEGIN { print a / b }')"
printf 'PSS once loaded (median of %d): bare %.1f MB, shell %.1f MB, ratio %.2f (goal <= 1.20)\n' \
  "$runs" "$(awk -v k="$bare_kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$shell_kb" 'BEGIN { print k / 1024 }')" \
  "$(awk -v a="$shell_kb" -v b="$bare_kb" 'BEGIN { print a / b }')"
if [[ -n "$sandbox_note" ]]; then
  echo "sandboxed: not measured, the shell could not make the sandbox here: $sandbox_note"
else
  sandboxed_ms=$(cut -d' ' -f1 "$work/sandboxed" | median)
  sandboxed_kb=$(cut -d' ' -f2 "$work/sandboxed" | median)
  printf 'sandboxed shell (median of %d): %s ms, %.1f MB; against the shell without it: start %.2f, PSS %.2f; against bare: start %.2f, PSS %.2f\n' \
    "$runs" "$sandboxed_ms" "$(awk -v k="$sandboxed_kb" 'BEGIN { print k / 1024 }')" \
    "$(awk -v a="$sandboxed_ms" -v b="$shell_ms" 'BEGIN { print a / b }')" \
    "$(awk -v a="$sandboxed_kb" -v b="$shell_kb" 'BEGIN { print a / b }')" \
    "$(awk -v a="$sandboxed_ms" -v b="$bare_ms" 'BEGIN { print a / b }')" \
    "$(awk -v a="$sandboxed_kb" -v b="$bare_kb" 'BEGIN { print a / b }')"
fi

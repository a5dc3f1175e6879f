#!/usr/bin/env bash
# Side by side with wrk on 127.0.0.1: the shell's HTTP server against nginx serving the same
# files, both answering with Connection: close. Reports requests/s as a ratio to nginx and the
# server's peak resident memory (VmHWM) for each file.
#
#   bench/server/run.sh <build folder>
#   BENCH_DURATION=4s BENCH_ROUNDS=5 BENCH_THREADS=2 BENCH_CONNECTIONS=32 change the load.
# The two sides take turns for BENCH_ROUNDS rounds and each reports its median, which keeps a
# noisy machine from deciding the ratio.
set -euo pipefail

source "$(dirname "$0")/../wrk_common.sh"
bench_init server 32 "$@"

# The files: 16 KB and 5 MB of random bytes, and a 1 GB file allocated without being written.
head -c 16384 /dev/urandom >"$work/www/small.bin"
head -c 5242880 /dev/urandom >"$work/www/medium.bin"
fallocate -l 1G "$work/www/large.bin" 2>/dev/null || truncate -s 1G "$work/www/large.bin"
range="bytes=536870912-537919487"  # 1 MiB from the middle

nginx_port=$(free_port)
start_nginx "  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }"
wait_for "http://127.0.0.1:$nginx_port/small.bin"

peak_rss_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

# Prints requests/s; fails when any answer was not 2xx or a socket error other than the
# client's own connect time-outs happened.
run_wrk() {
  local url=$1; shift
  wrk_checked "$@" "$url" | awk '/^Requests\/sec:/ {print $2}'
}

# Same bytes on the wire from both sides, checked once before measuring.
check_same_answer() {
  local path=$1; shift
  cmp -s <(curl -s "$@" "http://127.0.0.1:$nginx_port$path") <(curl -s "$@" "http://127.0.0.1:$server_port$path") ||
    { echo "bodies differ for $path"; return 1; }
}

printf '%s\n' "wrk -t$threads -c$connections -d$duration -H 'Connection: close', median of $rounds rounds, $(nproc) cores, $(uname -r)"
printf '%-28s %12s %12s %7s %16s\n' "file" "nginx req/s" "server req/s" "ratio" "server VmHWM"
status=0
for entry in "16 KB file|/small.bin|" "5 MB file|/medium.bin|" "1 MiB range of 1 GB file|/large.bin|$range"; do
  IFS='|' read -r label path header <<<"$entry"
  args=()
  [[ -n "$header" ]] && args=(-H "Range: $header")
  start_server
  wait_for "http://127.0.0.1:$server_port/small.bin"
  check_same_answer "$path" "${args[@]}"
  # Warm the page cache for both sides alike.
  curl -s -o /dev/null "${args[@]}" "http://127.0.0.1:$nginx_port$path"
  nginx_runs=()
  server_runs=()
  for _ in $(seq "$rounds"); do
    nginx_runs+=("$(run_wrk "http://127.0.0.1:$nginx_port$path" "${args[@]}")")
    server_runs+=("$(run_wrk "http://127.0.0.1:$server_port$path" "${args[@]}")")
  done
  [[ -n "${BENCH_VERBOSE:-}" ]] && echo "   rounds: nginx ${nginx_runs[*]} / server ${server_runs[*]}"
  nginx_rps=$(printf '%s\n' "${nginx_runs[@]}" | median)
  server_rps=$(printf '%s\n' "${server_runs[@]}" | median)
  rss=$(peak_rss_kb "$server_pid")
  stop_server
  ratio=$(awk -v a="$server_rps" -v b="$nginx_rps" 'BEGIN {printf "%.2f", a / b}')
  printf '%-28s %12.0f %12.0f %6sx %13s kB\n' "$label" "$nginx_rps" "$server_rps" "$ratio" "$rss"
  awk -v r="$ratio" 'BEGIN {exit !(r < 0.8)}' && { echo "   below 0.8x nginx"; status=1; }
done
exit $status

#!/usr/bin/env bash
# The fetch proxy against the site it forwards to: wrk GETs a 16 KB and a 1 MB body from nginx,
# once directly and once through the shell's "/__kiv_proxy", side by side in one run. Reports
# requests/s of both, their ratio, and the median latency the proxy adds. For scale, the same
# bodies also go through nginx as a reverse proxy (one worker, keep-alive to the site), which
# shows what forwarding costs on this machine whoever does it.
#
#   bench/proxy/run.sh <build folder>
#   BENCH_DURATION=4s BENCH_ROUNDS=5 BENCH_THREADS=2 BENCH_CONNECTIONS=8 change the load.
# Every request carries "Connection: close" on both sides, as the page's requests to the proxy
# always end with their answer; the proxy itself keeps its connections to the site open.
set -euo pipefail

source "$(dirname "$0")/../wrk_common.sh"
bench_init proxy 8 "$@"
mkdir -p "$work/site"
head -c 16384 /dev/urandom >"$work/site/small.bin"
head -c 1048576 /dev/urandom >"$work/site/large.bin"

# The site: nginx on a free port, with keep-alive as sites have it; the reference proxy beside it.
site_port=$(free_port)
reference_port=$(free_port)
start_nginx "  keepalive_requests 100000;
  upstream site {
    server 127.0.0.1:$site_port;
    keepalive 8;
  }
  server {
    listen 127.0.0.1:$site_port;
    root $work/site;
  }
  server {
    listen 127.0.0.1:$reference_port;
    location / {
      proxy_pass http://site;
      proxy_http_version 1.1;
      proxy_set_header Connection \"\";
    }
  }"
wait_for "http://127.0.0.1:$site_port/small.bin"
wait_for "http://127.0.0.1:$reference_port/small.bin"

start_server

direct_url() { printf 'http://127.0.0.1:%s%s' "$site_port" "$1"; }
reference_url() { printf 'http://127.0.0.1:%s%s' "$reference_port" "$1"; }
proxy_url() { printf 'http://127.0.0.1:%s/__kiv_proxy?url=http%%3A%%2F%%2F127.0.0.1%%3A%s%s' "$server_port" "$site_port" "${1//\//%2F}"; }
wait_for "$(proxy_url /small.bin)"

# Prints "requests/s median-latency-in-µs"; fails on non-2xx answers or read/write errors.
run_wrk() {
  wrk_checked --latency "$1" | awk '
    /^Requests\/sec:/ {rps = $2}
    $1 == "50%" {
      v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v)
      median = (unit == "us") ? v : (unit == "ms") ? v * 1000 : v * 1000000
    }
    END {print rps, median}'
}

printf '%s\n' "wrk -t$threads -c$connections -d$duration --latency -H 'Connection: close', median of $rounds rounds, $(nproc) cores, $(uname -r)"
printf '%-7s %12s %12s %7s %11s %11s %10s %15s\n' "body" "direct req/s" "proxy req/s" "ratio" "direct p50" "proxy p50" "added p50" "nginx-proxy"
status=0
for entry in "16 KB|/small.bin" "1 MB|/large.bin"; do
  IFS='|' read -r label path <<<"$entry"
  cmp -s "$work/site$path" <(curl -s "$(proxy_url "$path")") || { echo "the proxy's body differs for $path"; exit 1; }
  direct_rps=() proxy_rps=() direct_p50=() proxy_p50=() reference_rps=()
  for _ in $(seq "$rounds"); do
    read -r rps p50 < <(run_wrk "$(direct_url "$path")")
    direct_rps+=("$rps") direct_p50+=("$p50")
    read -r rps p50 < <(run_wrk "$(proxy_url "$path")")
    proxy_rps+=("$rps") proxy_p50+=("$p50")
    read -r rps p50 < <(run_wrk "$(reference_url "$path")")
    reference_rps+=("$rps")
  done
  if [[ -n "${BENCH_VERBOSE:-}" ]]; then
    echo "   rounds req/s: direct ${direct_rps[*]} / proxy ${proxy_rps[*]} / nginx-proxy ${reference_rps[*]}"
    echo "   rounds p50 µs: direct ${direct_p50[*]} / proxy ${proxy_p50[*]}"
  fi
  d_rps=$(printf '%s\n' "${direct_rps[@]}" | median)
  p_rps=$(printf '%s\n' "${proxy_rps[@]}" | median)
  d_p50=$(printf '%s\n' "${direct_p50[@]}" | median)
  p_p50=$(printf '%s\n' "${proxy_p50[@]}" | median)
  r_rps=$(printf '%s\n' "${reference_rps[@]}" | median)
  ratio=$(awk -v a="$p_rps" -v b="$d_rps" 'BEGIN {printf "%.2f", a / b}')
  reference_ratio=$(awk -v a="$r_rps" -v b="$d_rps" 'BEGIN {printf "%.2f", a / b}')
  added=$(awk -v a="$p_p50" -v b="$d_p50" 'BEGIN {printf "%.0f", a - b}')
  printf '%-7s %12.0f %12.0f %6sx %8.0f µs %8.0f µs %7s µs %7.0f (%sx)\n' "$label" "$d_rps" "$p_rps" "$ratio" \
    "$d_p50" "$p_p50" "$added" "$r_rps" "$reference_ratio"
  if [[ "$label" == "16 KB" ]]; then
    awk -v r="$ratio" 'BEGIN {exit !(r < 0.7)}' && { echo "   below 0.7x the direct throughput"; status=1; }
    awk -v a="$added" 'BEGIN {exit !(a >= 1000)}' && { echo "   1 ms or more added median latency"; status=1; }
  fi
done
exit $status

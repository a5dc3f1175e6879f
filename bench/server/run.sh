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

build=$(cd "${1:?usage: run.sh <build folder>}" && pwd)
duration=${BENCH_DURATION:-4s}
rounds=${BENCH_ROUNDS:-5}
threads=${BENCH_THREADS:-2}
connections=${BENCH_CONNECTIONS:-32}
server_bin="$build/bin/bench_server"
[[ -x "$server_bin" ]] || { echo "missing $server_bin (configure with -DLANJUAN_BENCH=ON)"; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed"; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[[ -x "$nginx_bin" ]] || { echo "nginx is not installed"; exit 1; }

work=$(mktemp -d /tmp/lanjuan-bench-server.XXXXXX)
nginx_pid=""
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The files: 16 KB and 5 MB of random bytes, and a 1 GB file allocated without being written.
mkdir -p "$work/www" "$work/data" "$work/nginx"
head -c 16384 /dev/urandom >"$work/www/small.bin"
head -c 5242880 /dev/urandom >"$work/www/medium.bin"
fallocate -l 1G "$work/www/large.bin" 2>/dev/null || truncate -s 1G "$work/www/large.bin"
range="bytes=536870912-537919487"  # 1 MiB from the middle

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

nginx_port=$(free_port)
# Workers run as the current user; as root nginx would otherwise switch them to "nobody", who
# cannot read the private temporary folder.
cat >"$work/nginx/nginx.conf" <<CONF
$( [[ $(id -u) -eq 0 ]] && echo "user root;" )
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nodelay on;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!

wait_for_port() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/small.bin" && return 0
    sleep 0.05
  done
  echo "nothing answers on port $1"; return 1
}
wait_for_port "$nginx_port"

start_server() {
  "$server_bin" "$work" "$work/data" >"$work/server.port" 2>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 100); do [[ -s "$work/server.port" ]] && break; sleep 0.05; done
  server_port=$(head -n1 "$work/server.port")
  wait_for_port "$server_port"
}

stop_server() {
  kill "$server_pid" && wait "$server_pid" || true
  server_pid=""
  : >"$work/server.port"
}

peak_rss_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

# Prints requests/s; fails when any answer was not 2xx or a socket error other than the
# client's own connect time-outs happened.
run_wrk() {
  local url=$1; shift
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"$duration" -H 'Connection: close' "$@" "$url")
  if grep -q "Non-2xx" <<<"$out"; then echo "$out" >&2; return 1; fi
  if grep -Eq "Socket errors:.*(read|write) [1-9]" <<<"$out"; then echo "$out" >&2; return 1; fi
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

# Same bytes on the wire from both sides, checked once before measuring.
check_same_answer() {
  local path=$1; shift
  cmp -s <(curl -s "$@" "http://127.0.0.1:$nginx_port$path") <(curl -s "$@" "http://127.0.0.1:$server_port$path") ||
    { echo "bodies differ for $path"; return 1; }
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%s\n' "wrk -t$threads -c$connections -d$duration -H 'Connection: close', median of $rounds rounds, $(nproc) cores, $(uname -r)"
printf '%-28s %12s %12s %7s %16s\n' "file" "nginx req/s" "server req/s" "ratio" "server VmHWM"
status=0
for entry in "16 KB file|/small.bin|" "5 MB file|/medium.bin|" "1 MiB range of 1 GB file|/large.bin|$range"; do
  IFS='|' read -r label path header <<<"$entry"
  args=()
  [[ -n "$header" ]] && args=(-H "Range: $header")
  start_server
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

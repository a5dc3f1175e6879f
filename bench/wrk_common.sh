# Shared by the wrk benchmarks: knobs, tools, a temporary folder cleaned on exit, nginx started
# with a configuration written there, the bench_server, and wrk runs that fail on bad answers.
#   bench_init NAME DEFAULT_CONNECTIONS "$@"   (the script's arguments: the build folder)

bench_init() {
  local name=$1 default_connections=$2
  build=$(cd "${3:?usage: run.sh <build folder>}" && pwd)
  duration=${BENCH_DURATION:-4s}
  rounds=${BENCH_ROUNDS:-5}
  threads=${BENCH_THREADS:-2}
  connections=${BENCH_CONNECTIONS:-$default_connections}
  server_bin="$build/bin/bench_server"
  [[ -x "$server_bin" ]] || { echo "missing $server_bin (configure with -DLANJUAN_BENCH=ON)"; exit 1; }
  command -v wrk >/dev/null || { echo "wrk is not installed"; exit 1; }
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  [[ -x "$nginx_bin" ]] || { echo "nginx is not installed"; exit 1; }
  work=$(mktemp -d "/tmp/lanjuan-bench-$name.XXXXXX")
  mkdir -p "$work/www" "$work/data" "$work/nginx"
  nginx_pid=""
  server_pid=""
  trap bench_cleanup EXIT
}

bench_cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

wait_for() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.05
  done
  echo "nothing answers at $1"; return 1
}

# start_nginx HTTP_BLOCK_LINES: nginx in the temporary folder with the given server blocks.
start_nginx() {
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
$1
}
CONF
  "$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
}

# The real KivHttpServer serving $work/www; sets server_port once it listens.
start_server() {
  "$server_bin" "$work" "$work/data" >"$work/server.port" 2>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 100); do [[ -s "$work/server.port" ]] && break; sleep 0.05; done
  server_port=$(head -n1 "$work/server.port")
}

stop_server() {
  kill "$server_pid" && wait "$server_pid" || true
  server_pid=""
  : >"$work/server.port"
}

# Prints wrk's report; fails when any answer was not 2xx or a read/write socket error happened.
wrk_checked() {
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"$duration" -H 'Connection: close' "$@")
  if grep -q "Non-2xx" <<<"$out"; then echo "$out" >&2; return 1; fi
  if grep -Eq "Socket errors:.*(read|write) [1-9]" <<<"$out"; then echo "$out" >&2; return 1; fi
  printf '%s\n' "$out"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

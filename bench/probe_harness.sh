# Driving the e2e probe harness from a benchmark, sourced after it was started: $log is its log,
# $pid its process and $PROBE_SCRIPT the file it evaluates on SIGUSR2.

# wait_log PATTERN [N] [SECONDS]: until N log lines match the regex; the benchmark stops when
# the app ends or the time runs out.
wait_log() {
  local want="${2:-1}" limit="${3:-120}"
  for _ in $(seq $((limit * 10))); do
    [[ $(grep -E -c -- "$1" "$log" || true) -ge $want ]] && return 0
    kill -0 "$pid" 2>/dev/null || { echo "the app ended" >&2; tail -20 "$log" >&2; exit 1; }
    sleep 0.1
  done
  echo "no log line $1" >&2; tail -20 "$log" >&2; exit 1
}

# probe SCRIPT: hands the script to the harness and waits until it has taken it.
probe() {
  printf '%s\n' "$1" >"$PROBE_SCRIPT.new" && mv -f "$PROBE_SCRIPT.new" "$PROBE_SCRIPT"
  kill -USR2 "$pid"
  for _ in $(seq 100); do [[ -e "$PROBE_SCRIPT" ]] || return 0; sleep 0.1; done
}

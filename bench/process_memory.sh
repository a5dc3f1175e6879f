# Shared by the benchmarks that weigh an app with its helper processes (PSS, which counts shared
# pages once across them).
#   descendants PID   PID and all processes below it, one a line
#   pss_kb PID...     the summed PSS of the given processes in kB (gone ones count 0)

descendants() {
  local pid=$1 child
  echo "$pid"
  for child in $(pgrep -P "$pid"); do descendants "$child"; done
}

pss_kb() {
  local total=0 pid kb
  for pid in "$@"; do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

#!/usr/bin/env bash
# "accountStatus" through the bridge against curl of the same endpoint with the same cookie jar.
# Usage: bench/account/run.sh BUILD_DIR [calls] [rounds]
set -euo pipefail
export LC_ALL=C  # the figures are written and read with a decimal point
build="$(cd "${1:?build folder}" && pwd)"
calls="${2:-200}"
rounds="${3:-${BENCH_ROUNDS:-5}}"
bench="$build/bin/account_bench"

source "$(dirname "$0")/../private_home.sh"
private_home account
trap 'rm -rf "$work"' EXIT
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }

field() { sed -nE "s/^$1 median_ms=([0-9.]+).*/\\1/p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/shell" && : >"$work/curl"
for round in $(seq "$rounds"); do
  out=$(xvfb-run -a -s "-screen 0 1024x768x24" "$bench" "$calls" 2>/dev/null) || { echo "round $round failed" >&2; exit 1; }
  field shell <<<"$out" >>"$work/shell"
  field curl <<<"$out" >>"$work/curl"
done
if [[ -n "${BENCH_VERBOSE:-}" ]]; then
  printf '   rounds shell ms: %s / curl ms: %s\n' "$(printf '%.3f ' $(cat "$work/shell"))" "$(printf '%.3f ' $(cat "$work/curl"))"
fi
shell=$(median <"$work/shell")
curl=$(median <"$work/curl")
printf 'accountStatus, %d calls a round, median of %d rounds\n' "$calls" "$rounds"
printf 'shell (page -> bridge -> client -> service -> page)  %.3f ms\n' "$shell"
printf 'curl  (same endpoint, same cookie jar, one process)  %.3f ms\n' "$curl"
awk -v s="$shell" -v c="$curl" 'BEGIN { d = s - c; printf "added by the shell: %.3f ms (goal <= 1.000 ms)\n", d; exit (d <= 1.0 ? 0 : 1) }'

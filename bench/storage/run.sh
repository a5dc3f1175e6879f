#!/usr/bin/env bash
# The storage snapshot ("storageStats") over a data folder of 50,000 small files against
# `du -sb` of the same folders, in one run. Each side is one process walking the tree once,
# with the page cache warm; the sides take turns and each reports its median.
# Usage: bench/storage/run.sh BUILD_DIR [rounds]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
rounds="${2:-${BENCH_ROUNDS:-15}}"
bench="$build/bin/storage_bench"

work=$(mktemp -d /tmp/lanjuan-bench-storage-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bench" populate "$work" >/dev/null
folders=("$work/WebKit" "$work/import" "$work/voices" "$work/assets")
files=$(find "${folders[@]}" -type f | wc -l)

# One run of a command: its wall time and its CPU time (user + system), in milliseconds.
measure() {
  local TIMEFORMAT='%3R %3U %3S' line
  line=$( { time "$@" >/dev/null; } 2>&1 )
  awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$line"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

"$bench" measure "$work" >/dev/null && du -sb "${folders[@]}" >/dev/null  # warm the page cache
: >"$work/snapshot.times" && : >"$work/du.times"
for _ in $(seq "$rounds"); do
  measure "$bench" measure "$work" >>"$work/snapshot.times"
  measure du -sb "${folders[@]}" >>"$work/du.times"
done
column() { cut -d' ' -f"$1" <"$work/$2.times" | median; }
printf 'files %d, %d rounds, medians in ms\n' "$files" "$rounds"
if [[ -n "${BENCH_VERBOSE:-}" ]]; then
  echo "   snapshot wall: $(cut -d' ' -f1 <"$work/snapshot.times" | tr '\n' ' ')"
  echo "   du wall:       $(cut -d' ' -f1 <"$work/du.times" | tr '\n' ' ')"
fi
printf '%-22s wall %6d   cpu %6d\n' "storageStats snapshot" "$(column 1 snapshot)" "$(column 2 snapshot)"
printf '%-22s wall %6d   cpu %6d\n' "du -sb" "$(column 1 du)" "$(column 2 du)"
awk -v s="$(column 1 snapshot)" -v d="$(column 1 du)" -v sc="$(column 2 snapshot)" -v dc="$(column 2 du)" \
  'BEGIN { r = s / d; printf "snapshot/du wall time ratio: %.2f (goal <= 1.20), cpu time ratio %.2f\n", r, sc / dc; exit (r > 1.2) }'

#!/usr/bin/env bash
# Runs every libFuzzer program of a build made with LANJUAN_FUZZ for a while, each from a working
# copy of its committed seed corpus, two at a time at the lowest priority. At that priority on a
# busy machine a run may wait for the processor for many seconds, hence the generous time-out.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET…]
# Findings land in BUILD_DIR/fuzz/findings/<target>/; add each, once fixed, to fuzz/corpus/<target>/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
seconds=${2:-60}
shift $(( $# > 1 ? 2 : 1 ))
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in "$here"/*_fuzz.cpp; do name=$(basename "$source" _fuzz.cpp); targets+=("$name"); done
fi

run_one() {
  local name=$1 work="$build/fuzz/work/$1" findings="$build/fuzz/findings/$1"
  mkdir -p "$work" "$findings"
  cp -n "$here/corpus/$name"/* "$work/" 2>/dev/null || true
  local status=0 execs edges
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n 19 "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 \
      -rss_limit_mb=2048 -artifact_prefix="$findings/" "$work" >"$build/fuzz/$name.log" 2>&1 || status=$?
  execs=$(grep -m1 -E '^stat::average_exec_per_sec' "$build/fuzz/$name.log" | awk '{print $2}' || true)
  edges=$(grep -E '^#[0-9]+[[:space:]].*cov: ' "$build/fuzz/$name.log" | tail -1 | sed -E 's/.*cov: ([0-9]+).*/\1/' || true)
  printf '%-16s status=%s execs/s=%s edges=%s findings=%s\n' "$name" "$status" "${execs:-?}" "${edges:-?}" \
    "$(find "$findings" -type f | wc -l)"
}

pids=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
  if [[ ${#pids[@]} -ge 2 ]]; then wait "${pids[0]}" || true; pids=("${pids[@]:1}"); fi
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

#!/usr/bin/env bash
# The local model service, against the stand-in llama-server:
#  - start overhead: a fresh ensure() against the stand-in's own time from launch to healthy;
#  - reuse: "llmStart" for the running model through the bridge in the real window.
# Usage: bench/llm/run.sh BUILD_DIR [rounds]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
rounds="${2:-${BENCH_ROUNDS:-10}}"
boot_ms="${BENCH_BOOT_MS:-300}"
calls="${BENCH_CALLS:-2000}"
window_rounds="${BENCH_WINDOW_ROUNDS:-5}"

source "$(dirname "$0")/../private_home.sh"
private_home llm
state="$XDG_DATA_HOME/VadIruzoz/llm.pid"
# The window benchmark ends without the app's termination step, so its server is left running.
kill_listed() { [[ -f "$state" ]] && cut -d'|' -f2 "$state" | xargs -r kill 2>/dev/null; rm -f "$state"; }
trap 'kill_listed; rm -rf "$work"' EXIT

llm="$XDG_DATA_HOME/VadIruzoz/assets/llm"
mkdir -p "$llm/bin" "$llm/models"
ln -s "$build/bin/llama_server_stand_in" "$llm/bin/llama-server"
printf 'GGUF stand-in\nboot_ms=%s\n' "$boot_ms" >"$llm/models/qwen1_5-0_5b-chat-q4_k_m.gguf"

field() { sed -E "s/.* $1=([0-9.]+).*/\1/"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

"$build/bin/llm_start_bench" "$rounds" >"$work/start"
[[ -n "${BENCH_VERBOSE:-}" ]] && cat "$work/start"
own=$(field own_ms <"$work/start" | median)
ensure=$(field ensure_ms <"$work/start" | median)
overhead=$(awk '{ split($2, o, "="); split($3, e, "="); print e[2] - o[2] }' "$work/start" | median)

: >"$work/window"
for _ in $(seq "$window_rounds"); do
  xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/bridge_bench" shell "$calls" \
    'window.__KIV_LLM.start("qwen1_5-0_5b")' 2>/dev/null | grep '^shell ' >>"$work/window"
  kill_listed
done
[[ -n "${BENCH_VERBOSE:-}" ]] && cat "$work/window"
reuse=$(field median_ms <"$work/window" | median)
rate=$(field rate <"$work/window" | median)

printf 'fresh start, stand-in loading for %s ms (median of %s rounds):\n' "$boot_ms" "$rounds"
printf '  stand-in alone, launch to healthy  %8.1f ms\n' "$own"
printf '  ensure(), fresh start              %8.1f ms\n' "$ensure"
printf '  overhead (median of paired rounds) %8.1f ms   (goal < 200 ms)\n' "$overhead"
printf 'reuse through the bridge (median of %s windows, %s calls each):\n' "$window_rounds" "$calls"
printf '  llmStart round trip                %8.3f ms   (goal < 2 ms), %.0f calls/s\n' "$reuse" "$rate"
awk -v o="$overhead" -v r="$reuse" 'BEGIN { exit !(o < 200 && r < 2) }' || { echo "goal missed"; exit 1; }

#!/usr/bin/env bash
# Bridge round trip in the real web view against the bare engine echo, in one run.
# Usage: bench/bridge/run.sh BUILD_DIR [calls] [rounds]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
calls="${2:-5000}"
rounds="${3:-5}"
bench="$build/bin/bridge_bench"

source "$(dirname "$0")/../private_home.sh"
private_home bridge
trap 'rm -rf "$work"' EXIT
# A stand-in model pack, so the page has __KIV_LLM and "llmStatus" does its real file-system work.
llm="$XDG_DATA_HOME/VadIruzoz/assets/llm"
mkdir -p "$llm/bin" "$llm/models"
printf '#!/bin/sh\nexit 0\n' >"$llm/bin/llama-server" && chmod +x "$llm/bin/llama-server"
: >"$llm/models/qwen1_5-0_5b-chat-q4_k_m.gguf"

run() { xvfb-run -a -s "-screen 0 1024x768x24" "$bench" "$1" "$calls" 2>/dev/null | grep "^$1 "; }
field() { sed -E "s/.* $1=([0-9.]+).*/\1/"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The two sides take turns, so a busy moment of the machine hits both.
: >"$work/echo" && : >"$work/shell"
for _ in $(seq "$rounds"); do
  run echo >>"$work/echo"
  run shell >>"$work/shell"
done
for side in echo shell; do
  printf '%-6s calls/s %8.1f   median round trip %.3f ms   (median of %d rounds)\n' "$side" \
    "$(field rate <"$work/$side" | median)" "$(field median_ms <"$work/$side" | median)" "$rounds"
done
awk -v s="$(field rate <"$work/shell" | median)" -v e="$(field rate <"$work/echo" | median)" \
  'BEGIN { printf "bridge/echo rate ratio: %.2f (goal >= 0.80)\n", s / e }'

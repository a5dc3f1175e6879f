#!/usr/bin/env bash
# Speech benchmarks, each side by side with its reference in one run:
#  - "meloSynth" through the bridge in a real web view against running the same stand-in engine
#    directly with the same arguments (median of 50 each; goal: at most 1.1x the direct run + 5 ms);
#  - the Base64 encoding of a 10 MB WAV against coreutils' base64 -w0 (median of 5; goal >= 1x).
# Usage: bench/speech/run.sh BUILD_DIR [calls]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
calls="${2:-50}"
bench="$build/bin/speech_bench"

source "$(dirname "$0")/../private_home.sh"
private_home speech
trap 'rm -rf "$work"' EXIT

# The stand-in engine copies a fixed WAV of a few seconds of speech, so both sides pay the same
# engine cost and the difference is the shell's.
pack="$XDG_DATA_HOME/VadIruzoz/assets"
mkdir -p "$pack/sherpa/bin" "$pack/melo"
: >"$pack/melo/model.int8.onnx"
export BENCH_WAV="$work/speech.wav"
espeak-ng -v cmn -w "$BENCH_WAV" "这是一段用来测量的朗读文字，长度大约几秒钟。"
engine="$pack/sherpa/bin/sherpa-onnx-offline-tts"
cat >"$engine" <<'SH'
#!/bin/sh
for a in "$@"; do case "$a" in --output-filename=*) cp "$BENCH_WAV" "${a#--output-filename=}" ;; esac; done
SH
chmod +x "$engine"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Direct: the same program, working folder and arguments, started from this shell and timed
# with bash's own clock (no extra processes inside the measurement).
direct="$work/direct.txt"
: >"$direct"
melo="$pack/melo"
cd "$pack/sherpa/bin"
for i in $(seq "$calls"); do
  out="$work/direct-$i.wav"
  start=$EPOCHREALTIME
  "$engine" "--vits-model=$melo/model.int8.onnx" "--vits-lexicon=$melo/lexicon.txt" "--vits-tokens=$melo/tokens.txt" \
    --num-threads=2 --sid=0 --speed=1.000 "--output-filename=$out" "第${i}句" </dev/null
  end=$EPOCHREALTIME
  rm -f "$out"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }' >>"$direct"
done
cd - >/dev/null
direct_ms=$(median <"$direct")
bridge_ms=$(xvfb-run -a -s "-screen 0 1024x768x24" "$bench" melo "$calls" 2>/dev/null | sed -E 's/.*median_ms=([0-9.]+).*/\1/')
printf 'meloSynth  direct %.3f ms   through the bridge %.3f ms   (median of %d)\n' "$direct_ms" "$bridge_ms" "$calls"
awk -v b="$bridge_ms" -v d="$direct_ms" 'BEGIN {
  printf "meloSynth overhead: %.2fx + %.1f ms over direct (goal <= 1.1x + 5 ms)\n", b / d, b - d
  if (b > 1.1 * d + 5) { print "   goal missed"; exit 1 } }' || status=1

# Base64 of a 10 MB WAV.
head -c 44 "$BENCH_WAV" >"$work/big.wav" && head -c $((10 * 1024 * 1024 - 44)) /dev/urandom >>"$work/big.wav"
ours=$("$bench" base64 "$work/big.wav" 5 | sed -E 's/.*median_ms=([0-9.]+).*/\1/')
: >"$work/coreutils"
for _ in 1 2 3 4 5; do
  start=$EPOCHREALTIME; base64 -w0 "$work/big.wav" >/dev/null; end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }' >>"$work/coreutils"
done
theirs=$(median <"$work/coreutils")
printf 'base64 of 10 MB   ours %.1f ms   coreutils base64 -w0 %.1f ms\n' "$ours" "$theirs"
awk -v o="$ours" -v t="$theirs" 'BEGIN { printf "base64 speed ratio: %.2fx coreutils (goal >= 1x)\n", t / o; if (o > t) exit 1 }' ||
  status=1
exit "${status:-0}"

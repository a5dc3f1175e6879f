#!/usr/bin/env bash
# The pack installer on a 1 GB pack zip (stored and deflated) against the same work done by the
# standard tools in one run: sha256sum, then bsdtar -xf into a staging folder, then mv into place.
# And the file digest alone against openssl dgst -sha256. Both sides take turns; medians of
# BENCH_ROUNDS rounds (3). Goals: install at most 1.0x the tools' time with a peak memory under
# 64 MB; the digest at least 0.8x openssl's speed. Exits non-zero when a goal is missed.
# Usage: bench/packs/run.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
rounds="${BENCH_ROUNDS:-3}"
bench="$build/bin/pack_install_bench"
[[ -x "$bench" ]] || { echo "build $build with -DLANJUAN_BENCH=ON first" >&2; exit 1; }
for tool in bsdtar sha256sum openssl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

work=$(mktemp -d "${BENCH_TMP:-/tmp}/lanjuan-bench-packs-XXXXXX")
trap 'rm -rf "$work"' EXIT
# 1 GiB of pack: a model that does not compress and one that does, as real packs mix both.
mkdir -p "$work/src/llm/bin" "$work/src/llm/models"
printf '#!/bin/sh\n' >"$work/src/llm/bin/llama-server"
chmod +x "$work/src/llm/bin/llama-server"
head -c $((768 << 20)) /dev/urandom >"$work/src/llm/models/weights.gguf"
# Read through a substitution: in a pipeline, yes ending on SIGPIPE would fail the script.
head -c $((256 << 20)) < <(yes 'token embedding table 0123456789 abcdefghijklmnopqrstuvwxyz') >"$work/src/llm/models/vocab.txt"
bsdtar --format zip --options zip:compression=store -cf "$work/stored.zip" -C "$work/src" llm
bsdtar --format zip --options zip:compression=deflate -cf "$work/deflated.zip" -C "$work/src" llm
rm -rf "$work/src"

seconds_of() {  # runs the command, prints its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {print b - a}'
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

tools_install() {
  local zip=$1 dest="$work/tools"
  rm -rf "$dest" && mkdir -p "$dest/assets/.staging"
  sha256sum "$zip" >/dev/null
  bsdtar -xf "$zip" -C "$dest/assets/.staging"
  mv "$dest/assets/.staging/llm" "$dest/assets/llm"
}
ours_install() {
  local zip=$1 sha=$2
  rm -rf "$work/ours"
  "$bench" install "$zip" "$work/ours" "$sha" >"$work/ours.out"
}

status=0
printf '%-22s %10s %10s %8s %12s\n' "archive" "tools s" "ours s" "ratio" "ours VmHWM"
for variant in stored deflated; do
  zip="$work/$variant.zip"
  sha=$(sha256sum "$zip" | cut -d' ' -f1)
  tools=() ours=()
  for _ in $(seq "$rounds"); do
    sync
    tools+=("$(seconds_of tools_install "$zip")")
    sync
    ours+=("$(seconds_of ours_install "$zip" "$sha")")
  done
  [[ -x "$work/ours/assets/llm/bin/llama-server" ]] || { echo "ours did not install the pack" >&2; exit 1; }
  cmp -s "$work/ours/assets/llm/models/weights.gguf" "$work/tools/assets/llm/models/weights.gguf" || { echo "outputs differ" >&2; exit 1; }
  t=$(median "${tools[@]}") o=$(median "${ours[@]}")
  ratio=$(awk -v o="$o" -v t="$t" 'BEGIN {print o / t}')
  hwm=$(awk '/VmHWM/ {print $2}' "$work/ours.out")
  [[ -n "${BENCH_VERBOSE:-}" ]] && echo "   rounds: tools ${tools[*]} / ours ${ours[*]}"
  printf '%-22s %10.2f %10.2f %7.2fx %9s kB\n' "1 GiB $variant" "$t" "$o" "$ratio" "$hwm"
  awk -v r="$ratio" 'BEGIN {exit !(r > 1.0)}' && { echo "   goal missed: install slower than the tools"; status=1; }
  ((hwm < 65536)) || { echo "   goal missed: peak memory $hwm kB"; status=1; }
done

file="$work/stored.zip"
theirs=() ours=()
for _ in $(seq "$rounds"); do
  theirs+=("$(seconds_of openssl dgst -sha256 "$file")")
  ours+=("$(seconds_of "$bench" sha "$file")")
done
t=$(median "${theirs[@]}") o=$(median "${ours[@]}")
speed=$(awk -v o="$o" -v t="$t" 'BEGIN {print t / o}')
[[ -n "${BENCH_VERBOSE:-}" ]] && echo "   rounds: openssl ${theirs[*]} / ours ${ours[*]}"
printf '%-22s %10.2f %10.2f %7.2fx of openssl speed\n' "SHA-256 of 1 GiB" "$t" "$o" "$speed"
awk -v s="$speed" 'BEGIN {exit !(s < 0.8)}' && { echo "   goal missed: digest below 0.8x openssl"; status=1; }
exit $status

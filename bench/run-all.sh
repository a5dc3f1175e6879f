#!/usr/bin/env bash
# Runs every benchmark: each bench/<name>/run.sh is called with the build folder.
set -uo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for script in "$here"/*/run.sh; do
  [[ -e "$script" ]] || continue
  echo "== $(basename "$(dirname "$script")")"
  bash "$script" "$build" || { echo "!! $script failed"; status=1; }
done
exit $status

#!/usr/bin/env bash
# clang-tidy with the checks in .clang-tidy over every C++ source of src/, tests/ and fuzz/ that
# the build's compile_commands.json names, JOBS files at a time. Prints the findings; fails on any.
# Usage: scripts/lint.sh [BUILD_DIR] [JOBS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
jobs=${2:-$(nproc)}
database="$build/compile_commands.json"
[[ -f "$database" ]] || { echo "lint: $database is missing; configure the build first" >&2; exit 1; }

# A source built by several targets (the fuzz replay driver) is checked once.
mapfile -d '' sources < <(python3 - "$database" "$root" <<'EOF'
import json, sys
database, root = sys.argv[1], sys.argv[2]
ours = tuple(f"{root}/{folder}/" for folder in ("src", "tests", "fuzz"))
files = sorted({entry["file"] for entry in json.load(open(database)) if entry["file"].startswith(ours)})
sys.stdout.write("".join(name + "\0" for name in files))
EOF
)
[[ ${#sources[@]} -gt 0 ]] || { echo "lint: $database names no source of ours" >&2; exit 1; }
echo "clang-tidy: ${#sources[@]} files, $jobs at a time"

# Each file's report is printed in one piece, without clang's count of the warnings it kept
# quiet in system headers. xargs exits non-zero when any run did.
status=0
printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$jobs" sh -c '
  report=$(clang-tidy-14 -p "$0" --quiet "$1" 2>&1) && ok=0 || ok=$?
  report=$(printf "%s\n" "$report" | grep -Ev "^[0-9]+ warnings? generated\.$" || true)
  [ -z "$report" ] || printf "%s\n" "$report"
  exit "$ok"
' "$build" || status=$?
if [[ $status -ne 0 ]]; then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: clean"

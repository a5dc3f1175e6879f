#!/usr/bin/env bash
# After a test run: fails when a process the run started is still there (a daemon, a model
# server stand-in, an X server, a sound server, the app). Every process of the run carries
# LANJUAN_TEST_TREE=<build tree> in its environment: make test sets it for ctest, and children
# and the daemons they spawn inherit it.
# Usage: check-leftover-processes.sh BUILD_TREE
set -uo pipefail
marker="LANJUAN_TEST_TREE=${1:?usage: check-leftover-processes.sh BUILD_TREE}"
# Started from within the run, the check would count itself.
if [[ -n ${LANJUAN_TEST_TREE:-} ]]; then exec env -u LANJUAN_TEST_TREE "$0" "$@"; fi

leftovers() {
  local file pid
  # Other users' environments cannot be read, and a zombie's is empty.
  grep -lzxF -- "$marker" /proc/[0-9]*/environ 2>/dev/null | while read -r file; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    printf '%s %s\n' "$pid" "$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"
  done
}

# Daemons told to end at the close of their test take a moment.
for _ in $(seq 50); do
  found=$(leftovers)
  [[ -z $found ]] && exit 0
  sleep 0.2
done
echo "Processes started by the tests are still running:" >&2
printf '%s\n' "$found" >&2
exit 1

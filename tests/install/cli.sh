#!/usr/bin/env bash
# The command line answers by itself, before any window, display or session bus: --version,
# --help, and a clear failure for an option it does not know.
set -euo pipefail
app="$BUILD_DIR/bin/lanjuan"
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failed=0

# matches TEXT REGEX: an empty REGEX wants empty TEXT.
matches() { if [[ -z "$2" ]]; then [[ -z "$1" ]]; else [[ "$1" =~ $2 ]]; fi; }

# expect ARGUMENT STATUS STDOUT_REGEX STDERR_REGEX
expect() {
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$app" "$1" >"$out" 2>"$err" || status=$?
  if [[ $status -ne $2 ]] || ! matches "$(<"$out")" "$3" || ! matches "$(<"$err")" "$4"; then
    echo "FAIL: lanjuan $1: status $status (want $2)"
    echo "  stdout: $(<"$out")"
    echo "  stderr: $(<"$err")"
    failed=1
  fi
}

nl=$'\n'
expect --version 0 "^lanjuan ${VERSION//./\\.}\$" ''
expect --help 0 "^Usage:$nl +lanjuan \\[OPTION…\\] \\[FILE…\\]$nl.*$nl +--version +Print the version and exit$nl" ''
expect --no-such-option 1 '' '^Unknown option --no-such-option'
expect -Z 1 '' '^Unknown option -Z'
[[ $failed -eq 0 ]] && echo "the command line answered --version, --help and unknown options"
exit $failed

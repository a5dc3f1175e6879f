# Helpers for the end-to-end runs: the real app in a real WebKitGTK window under Xvfb, with its
# own HOME and XDG folders. Sourced by the e2e scripts, which run inside xvfb-run and dbus-run-session.
set -euo pipefail

E2E_BIN_DIR="${E2E_BIN_DIR:?}"
E2E_ARTIFACTS="${E2E_ARTIFACTS:?}"
mkdir -p "$E2E_ARTIFACTS"

E2E_HOME=$(mktemp -d /tmp/lanjuan-e2e-XXXXXX)
export HOME="$E2E_HOME" XDG_DATA_HOME="$E2E_HOME/data" XDG_CONFIG_HOME="$E2E_HOME/config" \
       XDG_CACHE_HOME="$E2E_HOME/cache" XDG_RUNTIME_DIR="$E2E_HOME/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Root in a container has no user namespaces for WebKit's sandbox; software rendering under Xvfb.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
APP_DATA="$XDG_DATA_HOME/VadIruzoz"
APP_LOG="$E2E_HOME/app.log"
APP_PID=""

e2e_cleanup() {
  if [[ -n "$APP_PID" ]] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$APP_PID" 2>/dev/null || true
  fi
  rm -rf "$E2E_HOME"
}
trap e2e_cleanup EXIT

# start_app [binary]: starts the app with its log in $APP_LOG.
start_app() {
  local bin="${1:-$E2E_BIN_DIR/lanjuan}"
  "$bin" >"$APP_LOG" 2>&1 &
  APP_PID=$!
}

stop_app() {
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
}

fail() {
  echo "FAIL: $*" >&2
  echo "---- app log ----" >&2
  cat "$APP_LOG" >&2 || true
  exit 1
}

# wait_for_log PATTERN [seconds]: waits for a log line matching the extended regex; prints it.
wait_for_log() {
  local pattern="$1" limit="${2:-60}" line
  for _ in $(seq $((limit * 10))); do
    line=$(grep -E -m1 -- "$pattern" "$APP_LOG" 2>/dev/null || true)
    if [[ -n "$line" ]]; then printf '%s\n' "$line"; return 0; fi
    kill -0 "$APP_PID" 2>/dev/null || fail "the app exited while waiting for: $pattern"
    sleep 0.1
  done
  fail "no log line matching: $pattern"
}

# screenshot NAME: the whole Xvfb screen as a PNG artefact.
screenshot() {
  import -window root "$E2E_ARTIFACTS/$1.png" 2>/dev/null || echo "screenshot $1 not taken" >&2
}

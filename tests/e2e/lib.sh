# Helpers for the end-to-end runs: the real app in a real WebKitGTK window under Xvfb, with its
# own HOME and XDG folders. Sourced by the e2e scripts, which run inside xvfb-run and dbus-run-session.
set -euo pipefail
# A command that fails outside a check ends the run: say which, so that no run ends silently.
trap 'status=$?; echo "FAIL: exit $status at line $LINENO of ${BASH_SOURCE[0]##*/}: $BASH_COMMAND" >&2' ERR

source "$(dirname "${BASH_SOURCE[0]}")/../support/daemons.sh"

E2E_BIN_DIR="${E2E_BIN_DIR:?}"
E2E_ARTIFACTS="${E2E_ARTIFACTS:?}"
mkdir -p "$E2E_ARTIFACTS"

E2E_HOME=$(mktemp -d /tmp/lanjuan-e2e-XXXXXX)
export HOME="$E2E_HOME" XDG_DATA_HOME="$E2E_HOME/data" XDG_CONFIG_HOME="$E2E_HOME/config" \
       XDG_CACHE_HOME="$E2E_HOME/cache" XDG_RUNTIME_DIR="$E2E_HOME/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The runs go as users run the app, with WebKit's sandbox around the web processes (web_sandbox.sh
# also tries its fallback); software rendering under Xvfb.
unset WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
# Instrumented builds: the toolkit keeps caches until exit; only our own leaks should fail a run.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
APP_DATA="$XDG_DATA_HOME/VadIruzoz"
APP_LOG="$E2E_HOME/app.log"
APP_PID=""
export PROBE_SCRIPT="$E2E_HOME/probe.js"
WM_PID=""
SITE_PIDS=()

e2e_cleanup() {
  if [[ -n "$APP_PID" ]] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$APP_PID" 2>/dev/null || true
  fi
  [[ -n "$WM_PID" ]] && kill "$WM_PID" 2>/dev/null || true
  for pid in "${SITE_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A page that used the system voices had the app start a speech daemon (and it a sound
  # server) for the run's own runtime folder; they outlive the app.
  end_runtime_daemons "$E2E_HOME/run"
  rm -rf "$E2E_HOME"
}
trap e2e_cleanup EXIT

# start_app [binary [arguments…]]: starts the app with its log in $APP_LOG. Every process it
# starts inherits the mark in its environment, daemons that left its process tree too.
start_app() {
  local bin="${1:-$E2E_BIN_DIR/lanjuan}"
  shift || true
  LANJUAN_E2E_RUN="$E2E_HOME" "$bin" "$@" >"$APP_LOG" 2>&1 &
  APP_PID=$!
}

# app_leftovers: "PID command line" of each running process that bears this run's mark.
app_leftovers() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    grep -qszx "LANJUAN_E2E_RUN=$E2E_HOME" "$environ" || continue
    pid=${environ#/proc/}
    pid=${pid%/environ}
    grep -qs '^State:[[:space:]]*Z' "/proc/$pid/status" && continue
    printf '%s %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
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

# serve_folder DIR: a plain web site of DIR on a free port of 127.0.0.1, whose port goes to
# SITE_PORT; it stops with the run.
serve_folder() {
  SITE_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  python3 -m http.server "$SITE_PORT" --bind 127.0.0.1 --directory "$1" >/dev/null 2>&1 &
  SITE_PIDS+=($!)
}

# serve_script FILE [ARGUMENT…]: runs the Python site FILE, which prints the port it serves on
# (site_server.py's serve() does); the port goes to SITE_PORT and the site stops with the run.
serve_script() {
  local script="$1"
  shift
  PYTHONPATH="$(dirname "${BASH_SOURCE[0]}")${PYTHONPATH:+:$PYTHONPATH}" python3 "$script" "$@" >"$script.port" &
  SITE_PIDS+=($!)
  for _ in $(seq 50); do [[ -s "$script.port" ]] && break; sleep 0.1; done
  SITE_PORT=$(cat "$script.port")
  [[ -n "$SITE_PORT" ]] || fail "the test site $script did not start"
}

# screenshot NAME: the whole Xvfb screen as a PNG artefact.
screenshot() {
  import -window root "$E2E_ARTIFACTS/$1.png" 2>/dev/null || echo "screenshot $1 not taken" >&2
}

# start_wm: a small window manager, for keep-above, focus of dialogs and size limits.
start_wm() {
  local log="$E2E_HOME/wm.log" starts=0
  # Generous: on a loaded machine openbox takes seconds to claim the screen. One that exits
  # before it does is started again, twice at most; what it said is kept for the failure.
  for _ in $(seq 600); do
    if [[ -z "$WM_PID" ]] || ! kill -0 "$WM_PID" 2>/dev/null; then
      ((starts++ < 3)) || break
      openbox --sm-disable >>"$log" 2>&1 &
      WM_PID=$!
    fi
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "---- window manager ($starts starts) ----" >&2
  cat "$log" >&2 || true
  fail "the window manager did not start"
}

# copy_app TREE: the program and the shell module it loads, laid out in TREE as in the build.
copy_app() {
  mkdir -p "$1/bin" "$1/lib"
  cp "$E2E_BIN_DIR/lanjuan" "$1/bin/"
  cp -r "$E2E_BIN_DIR/../lib/lanjuan" "$1/lib/"
}

# kernel_tree NAME: a copy of the probe harness beside an empty kernel folder; prints the
# kernel folder for the test to fill. The harness is then $E2E_HOME/NAME/bin/shell_probe_harness.
kernel_tree() {
  local tree="$E2E_HOME/$1"
  mkdir -p "$tree/bin" "$tree/share/lanjuan/www"
  cp "$E2E_BIN_DIR/shell_probe_harness" "$tree/bin/"
  printf '%s\n' "$tree/share/lanjuan/www"
}

# record_desktop_opens: http, https and mailto addresses the app hands to the desktop are
# written, one a line, to $OPENED instead of reaching a browser.
OPENED="$E2E_HOME/opened.txt"
record_desktop_opens() {
  local apps="$XDG_DATA_HOME/applications"
  mkdir -p "$apps" "$XDG_CONFIG_HOME"
  cat >"$E2E_HOME/record-open.sh" <<SH
#!/bin/sh
printf '%s\n' "\$1" >>"$OPENED"
SH
  chmod +x "$E2E_HOME/record-open.sh"
  cat >"$apps/lanjuan-e2e-recorder.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$E2E_HOME/record-open.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;
NoDisplay=true
DESKTOP
  cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/http=lanjuan-e2e-recorder.desktop
x-scheme-handler/https=lanjuan-e2e-recorder.desktop
x-scheme-handler/mailto=lanjuan-e2e-recorder.desktop
LIST
}

# choose_all_in FOLDER [SHOT]: in the open chooser "打开", goes to FOLDER and takes every file it
# lists (the screenshot SHOT taken just before). FOLDER's path must be plain ASCII: xdotool drops
# Chinese characters it types.
choose_all_in() {
  type_in_chooser '^打开$' "$1/"
  sleep 0.7  # the location's completion settles before Return opens the folder
  xdotool key --clearmodifiers Return
  sleep 1
  # A folder with a single file: the location completes to it and Return has already taken it.
  xdotool search --onlyvisible --name '^打开$' >/dev/null || return 0
  xdotool key --clearmodifiers ctrl+a
  sleep 0.5
  [[ -z "${2:-}" ]] || screenshot "$2"
  xdotool key --clearmodifiers Return
}

# count_log PATTERN: how many log lines match the extended regex.
count_log() { grep -E -c -- "$1" "$APP_LOG" 2>/dev/null || true; }

# wait_for_count PATTERN N [seconds]: waits until N log lines match.
wait_for_count() {
  local pattern="$1" want="$2" limit="${3:-30}"
  for _ in $(seq $((limit * 10))); do
    [[ $(count_log "$pattern") -ge $want ]] && return 0
    kill -0 "$APP_PID" 2>/dev/null || fail "the app exited while waiting for $want x: $pattern"
    sleep 0.1
  done
  fail "fewer than $want log lines matching: $pattern"
}

# line_of PATTERN: the number of the first log line matching the extended regex.
line_of() { grep -E -n -m1 -- "$1" "$APP_LOG" | cut -d: -f1; }

# probe_line KIND: asks the probe harness (SIGHUP) for a fresh report and prints its newest
# "[probe] KIND" line.
probe_line() {
  local pattern="^\\[probe\\] $1" before
  before=$(count_log "$pattern")
  kill -HUP "$APP_PID"
  wait_for_count "$pattern" $((before + 1)) 10
  grep -E "$pattern" "$APP_LOG" | tail -1
}

# probe_state: the main window's state; probe_text: the main page's visible text.
probe_state() { probe_line 'state '; }
probe_text() { probe_line 'text='; }

# wait_for_text TEXT…: waits (10 s at most) until the main page shows each text, in order;
# prints the page's text.
wait_for_text() {
  local text pattern="*"
  for part in "$@"; do pattern+="$part*"; done
  for _ in $(seq 50); do
    text=$(probe_text)
    # shellcheck disable=SC2053
    [[ "$text" == $pattern ]] && { printf '%s\n' "$text"; return 0; }
    sleep 0.2
  done
  fail "the page does not show $*: $text"
}

# wait_for_bar R,G,B: waits (5 s at most) for the main window's title bar to take that colour,
# then prints the last state seen.
wait_for_bar() {
  local state
  for _ in $(seq 50); do
    state=$(probe_state)
    [[ "$state" == *" bar=$1 "* ]] && break
    sleep 0.1
  done
  printf '%s\n' "$state"
}

# plant_imported_epub [make_epub.py arguments…]: the test EPUB 山居笔记 (chapters, a cover, Chinese text) as an import copy,
# ready to be handed to the page as "/import/1-0-山居笔记.epub".
plant_imported_epub() {
  convert -size 400x600 gradient:'#2f6f9f-#9fd3c7' "$E2E_HOME/cover.png"
  mkdir -p "$APP_DATA/import"
  python3 "$(dirname "${BASH_SOURCE[0]}")/make_epub.py" "$APP_DATA/import/1-0-山居笔记.epub" "$E2E_HOME/cover.png" "$@"
}

# import_entry STORED_NAME NAME: the onFilesPicked entry of the import copy STORED_NAME, with the
# digest and size the shell gives a copy it made.
import_entry() {
  local copy="$APP_DATA/import/$1"
  printf "{name: '%s', url: '/import/%s', sha256: '%s', size: %s}" "$2" "$1" "$(sha256sum "$copy" | cut -d' ' -f1)" \
    "$(stat -c %s "$copy")"
}

# hand_over_book FILE: the kernel gets the import copy /import/1-0-FILE as after the chooser;
# waits until the reader has opened it from the start.
hand_over_book() {
  run_in_page "KivNative.onFilesPicked([$(import_entry "1-0-$1" "$1")])"
  wait_for_log "^\[JS\] reader: opened ${1%.*} from the start\$" 60 >/dev/null
}

# page_script BODY: runs BODY in an async function of the page, with jlog() at hand.
page_script() { run_in_page "(async () => { const jlog = (m) => window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: 'jlog', args: {msg: m}})); $1 })()"; }
# click SELECTOR: clicks the page's first element matching the selector.
click() { run_in_page "document.querySelector('$1').click()"; }

# run_in_page SCRIPT: the probe harness evaluates the script in the main web view.
run_in_page() { send_probe_script "$1"; }

# send_probe_script TEXT: hands the script to the harness and waits until it has taken it, so
# that the next script cannot take its place.
send_probe_script() {
  printf '%s\n' "$1" >"$PROBE_SCRIPT.new"
  mv -f "$PROBE_SCRIPT.new" "$PROBE_SCRIPT"
  kill -USR2 "$APP_PID"
  for _ in $(seq 100); do
    [[ -e "$PROBE_SCRIPT" ]] || return 0
    sleep 0.1
  done
  fail "the probe harness did not take the script: $1"
}

# run_in_mini SCRIPT: the same in the mini window's web view.
run_in_mini() { send_probe_script "//mini"$'\n'"$1"; }

# open_console: once the reader is up, the main view goes to the kernel's console page, where
# the service panels live. Needs the probe harness.
open_console() {
  wait_for_log '^\[JS\] reader: ready$' 90 >/dev/null
  run_in_page "location.assign('console.html')"
}

# type_in_chooser TITLE TEXT: waits for the file chooser with that title (a regex), brings it to
# the front and types TEXT into its location field.
type_in_chooser() {
  local chooser
  chooser=$(xdotool search --sync --onlyvisible --name "$1" | head -1)
  [[ -n "$chooser" ]] || fail "no file chooser titled $1 appeared"
  sleep 0.5
  xdotool windowactivate --sync "$chooser" || true
  xdotool key --clearmodifiers ctrl+l
  sleep 0.3
  xdotool type --delay 20 "$2"
}

# main_window_id: the X window of the main window.
main_window_id() { xdotool search --sync --onlyvisible --pid "$APP_PID" --name '^岚卷$' | head -1; }

# The probe harness writes every log line again to $PROBE_TIMES, prefixed with the monotonic
# clock (microseconds) at which it was logged, so delays are measured where they happened, not
# when a poll noticed them. time_of PATTERN N: that time for the Nth line matching the regex.
export PROBE_TIMES="$E2E_HOME/times.log"
time_of() {
  PATTERN="$1" awk -v n="$2" '{ t = $1; sub(/^[^ ]* /, ""); if ($0 ~ ENVIRON["PATTERN"] && ++seen == n) { print t; exit } }' \
    "$PROBE_TIMES"
}

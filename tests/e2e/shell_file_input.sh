#!/usr/bin/env bash
# A page's file input opens the shell's file chooser, and the chosen file reaches the page.
source "$(dirname "$0")/lib.sh"

files="$E2E_HOME/books"
mkdir -p "$files"
echo one >"$files/a.txt"
www=$(kernel_tree files)
cat >"$www/index.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>files</title>
<style>html,body{margin:0;height:100%} input{position:fixed;left:0;width:100%;height:50%;font-size:40px}
#one{top:0}</style>
<input id="one" type="file">
<script>
function jlog(m){window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method:"jlog",args:{msg:m}}));}
for (const id of ["one"]) {
  const input = document.getElementById(id);
  input.addEventListener("change", () => jlog(id + " " + Array.from(input.files).map(f => f.name).sort().join(",")));
  input.addEventListener("cancel", () => jlog(id + " cancelled"));
}
jlog("inputs ready");
</script>
HTML
start_wm
start_app "$E2E_HOME/files/bin/shell_probe_harness"
wait_for_log '^\[JS\] inputs ready$' 60 >/dev/null
read -r x y w h < <(xdotool getwindowgeometry --shell "$(main_window_id)" | awk -F= '/^X=/{x=$2}/^Y=/{y=$2}/^WIDTH=/{w=$2}/^HEIGHT=/{h=$2} END{print x, y, w, h}')
# Tooltips are windows too, but have no name.
visible_windows() { xdotool search --onlyvisible --pid "$APP_PID" --name '.+' 2>/dev/null | wc -l; }

# open_chooser Y-OFFSET: clicks the input at that height and waits for the chooser.
open_chooser() {
  xdotool mousemove $((x + w / 2)) $((y + $1)) click 1
  for _ in $(seq 100); do [[ $(visible_windows) -ge 2 ]] && break; sleep 0.1; done
  [[ $(visible_windows) -ge 2 ]] || fail "no file chooser opened"
  sleep 0.5
}

# confirm KEYS...: presses the keys, then Return until the chooser has closed (the first
# Return may only accept the location field's completion). A loaded machine unmaps the chooser
# late, and a Return that reaches the page instead would open it again: wait before each one.
confirm() {
  xdotool key --delay 100 "$@"
  for _ in 1 2 3; do
    for _ in $(seq 30); do
      [[ $(visible_windows) -le 1 ]] && return 0
      sleep 0.1
    done
    xdotool key Return
  done
  screenshot file-chooser
  fail "the file chooser stayed open"
}

open_chooser $((h / 4))
xdotool key ctrl+l
xdotool type --delay 10 "$files/a.txt"
confirm Return
wait_for_log '^\[JS\] one a\.txt$' 10 >/dev/null

echo "the file input got its file from the chooser"

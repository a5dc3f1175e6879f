#!/usr/bin/env bash
# Sites in the embedded browser pane get no dialogs: alert returns at once, confirm gives false,
# prompt null, print shows nothing, a clicked file input gets no chooser and no file, and a page
# that asks before it is left is left. (The kernel views keep theirs: shell_dialogs,
# shell_file_input.)
source "$(dirname "$0")/lib.sh"

reports="$E2E_HOME/reports.txt"
: >"$reports"
cat >"$E2E_HOME/site.py" <<'PY'
import http.server, sys, urllib.parse
from site_server import serve

REPORTS = sys.argv[1]
PAGE = """<!doctype html><meta charset="utf-8"><title>Dialogs</title>
<style>html,body{margin:0;height:100%} input{position:fixed;inset:0;width:100%;height:100%;font-size:40px}</style>
<input id="file" type="file">
<script>
const report = (text) => fetch("/report?" + encodeURIComponent(text));
const input = document.getElementById("file");
input.addEventListener("click", () => report("file clicked"));
input.addEventListener("change", () => report("file changed " + input.files.length));
input.addEventListener("cancel", () => report("file cancelled " + input.files.length));
window.addEventListener("beforeunload", (event) => { event.preventDefault(); event.returnValue = "stay?"; });
setTimeout(() => {
  const start = performance.now();
  const alerted = alert("站点的提醒");
  const confirmed = confirm("站点问：确定？");
  const prompted = prompt("站点问：名字？", "默认");
  window.print();
  report("dialogs " + JSON.stringify([alerted === undefined, confirmed, prompted, Math.round(performance.now() - start)]));
}, 300);
</script>"""

class Site(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/report":
            with open(REPORTS, "a") as out:
                out.write(urllib.parse.unquote(url.query) + "\n")
            body, mime = b"ok", "text/plain"
        elif url.path == "/dialogs.html":
            body, mime = PAGE.encode(), "text/html; charset=utf-8"
        elif url.path == "/after.html":
            body, mime = b"<!doctype html><title>After</title><p>after", "text/html; charset=utf-8"
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", mime)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

serve(Site)
PY
serve_script "$E2E_HOME/site.py" "$reports"
port=$SITE_PORT

# wait_for_report PATTERN [seconds]: waits for a report line matching the extended regex.
wait_for_report() {
  for _ in $(seq $((${2:-20} * 10))); do
    grep -qE -- "$1" "$reports" && return 0
    sleep 0.1
  done
  screenshot browser-dialogs-failed
  fail "the page did not report $1; it reported: $(cat "$reports")"
}
# The app's shown windows, one name a line; not tooltips (the file input has one).
shown_windows() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$APP_PID" --name '.+' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP || xdotool getwindowname "$id"
  done
}

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
main_id=$(main_window_id)
# The pane over the whole of the kernel's page, so that the middle of the window is in the pane.
run_in_page 'window.__pane = {x: 0, y: 0, w: innerWidth, h: innerHeight};
  window.KivBrowser = { reportRect: () => NativeBridge.browser("frame", window.__pane, "") };
  NativeBridge.browser("load", window.__pane, "http://127.0.0.1:'"$port"'/dialogs.html")'
wait_for_log "^\[JS\] windows: nav done http://127\.0\.0\.1:$port/dialogs\.html " 30 >/dev/null

# alert, confirm and prompt answered at once without being shown; print does nothing.
wait_for_report '^dialogs '
line=$(grep -m1 '^dialogs ' "$reports")
[[ "$line" =~ ^dialogs\ \[true,false,null,([0-9]+)\]$ ]] || fail "the page got answers it should not have: $line"
((BASH_REMATCH[1] < 2000)) || fail "the dialogs took ${BASH_REMATCH[1]} ms: something waited for them"
sleep 0.5
screenshot browser-dialogs
[[ $(shown_windows | wc -l) -eq 1 ]] || fail "a window opened for the site: $(shown_windows)"

# A click on the file input (a real one: a chooser needs a user's gesture) opens nothing.
read -r x y w h < <(xdotool getwindowgeometry --shell "$main_id" | awk -F= '/^X=/{x=$2}/^Y=/{y=$2}/^WIDTH=/{w=$2}/^HEIGHT=/{h=$2} END{print x, y, w, h}')
xdotool windowactivate --sync "$main_id" mousemove $((x + w / 2)) $((y + h / 2)) click 1
wait_for_report '^file clicked$'
sleep 2
[[ $(shown_windows | wc -l) -eq 1 ]] || fail "a file chooser opened for the site: $(shown_windows)"
grep -q '^file changed' "$reports" && fail "the file input got files: $(cat "$reports")"

# The page asks before it is left (and has had the user's click): it is left without asking.
run_in_page 'NativeBridge.browser("load", window.__pane, "http://127.0.0.1:'"$port"'/after.html")'
wait_for_log "^\[JS\] windows: nav done http://127\.0\.0\.1:$port/after\.html " 20 >/dev/null
echo "no site dialog, print dialog or file chooser in the pane; a page that asked was left"

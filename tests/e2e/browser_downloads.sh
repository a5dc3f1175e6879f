#!/usr/bin/env bash
# Downloads in the embedded browser pane, from a local site: each is saved in the download folder
# under its cleaned name and reaches the kernel with its own name, type and content; two that
# overlap each report their own; a file of 31 MiB arrives without content; a name that climbs
# out of the folder stays inside it.
source "$(dirname "$0")/lib.sh"

downloads="$E2E_HOME/dl"
mkdir -p "$downloads" "$XDG_CONFIG_HOME/VadIruzoz"
printf '{"kivDownloadDir": "%s"}\n' "$downloads" >"$XDG_CONFIG_HOME/VadIruzoz/settings.json"

cat >"$E2E_HOME/site.py" <<'PY'
import http.server, sys, threading, urllib.parse
from site_server import serve

fast_served = threading.Event()
PAGE = b"""<!doctype html><meta charset="utf-8"><title>Downloads</title>
<a id="slow" href="/slow.epub" download>slow</a> <a id="fast" href="/fast.txt" download>fast</a>
<a id="big" href="/big.bin" download>big</a> <a id="climb" href="/climb" download>climb</a>
<script>
const which = new URLSearchParams(location.search).get("click") || "";
let delay = 0;
for (const id of which.split(",").filter(Boolean)) { setTimeout(() => document.getElementById(id).click(), delay); delay += 400; }
</script>"""

class Site(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, body, mime, name=None, hold=False):
        self.send_response(200)
        self.send_header("Content-Type", mime)
        self.send_header("Content-Length", str(len(body)))
        if name is not None:
            self.send_header("Content-Disposition", name)
        self.end_headers()
        if hold:
            # Half now, the rest only once the second download has been served: they overlap.
            half = len(body) // 2
            self.wfile.write(body[:half]); self.wfile.flush()
            fast_served.wait(20)
            self.wfile.write(body[half:])
        else:
            self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        if path == "/page.html":
            self.send(PAGE, "text/html; charset=utf-8")
        elif path == "/slow.epub":
            self.send(b"slow-part-one|slow-part-two", "application/epub+zip",
                      "attachment; filename*=UTF-8''" + urllib.parse.quote("慢%书*.epub"), hold=True)
        elif path == "/fast.txt":
            self.send("快的笔记".encode(), "text/plain", "attachment; filename*=UTF-8''" + urllib.parse.quote("notes 笔记.txt"))
            fast_served.set()
        elif path == "/big.bin":
            self.send(b"\x5a" * (31 * 1024 * 1024), "application/octet-stream", 'attachment; filename="big.bin"')
        elif path == "/climb":
            self.send(b"not a shell profile", "text/plain", 'attachment; filename="../../.bashrc"')
        else:
            self.send_error(404)

serve(Site)
PY
serve_script "$E2E_HOME/site.py"
port=$SITE_PORT

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
# The drawer shows what arrives; the test keeps each event's content aside to compare it whole.
run_in_page 'document.getElementById("windows-button").click();
  const shown = window.KivNative.onBrowserDownload;
  window.KivNative.onBrowserDownload = function (name, mime, base64) {
    shown(name, mime, base64);
    const text = base64 ? new TextDecoder().decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))) : "";
    window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg:
      "test: got " + JSON.stringify([name, mime, base64.length, text])}}));
  };
  window.__load = (query) => {
    const r = document.getElementById("browser-area").getBoundingClientRect();
    NativeBridge.browser("load", {x: r.left, y: r.top, w: r.width, h: r.height}, "http://127.0.0.1:'"$port"'/page.html?" + query);
  };
  window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "test: ready"}}));'
wait_for_log '^\[JS\] test: ready$' 10 >/dev/null

# Two downloads that overlap: the second starts before the first has finished.
run_in_page 'window.__load("click=slow,fast")'
wait_for_count '^\[JS\] test: got ' 2 30
got=$(grep '^\[JS\] test: got ' "$APP_LOG")
# Which of the two finishes first is up to WebKit's scheduling; each must carry its own name and
# type whatever the order. WebKit already replaces some characters of a suggested name ("*" here),
# the shell the rest ("%").
grep -qxF '[JS] test: got ["notes 笔记.txt","text/plain",16,"快的笔记"]' <<<"$got" ||
  fail "the fast download did not report its own name, type and content: $got"
grep -qxF '[JS] test: got ["慢%书_.epub","application/epub+zip",36,"slow-part-one|slow-part-two"]' <<<"$got" ||
  fail "the slow download did not report its own name, type and content: $got"
[[ "$(cat "$downloads/慢_书_.epub")" == "slow-part-one|slow-part-two" ]] || fail "not saved under the cleaned name: $(ls -A "$downloads")"
[[ "$(cat "$downloads/notes 笔记.txt")" == "快的笔记" ]] || fail "the fast download was not saved: $(ls -A "$downloads")"
grep -q '^\[JS\] windows: download 慢%书_.epub mime=application/epub+zip bytes=27 text=slow-part-one|slow-part-two$' "$APP_LOG" ||
  fail "the drawer did not list the download"
sleep 0.5
screenshot browser-downloads

# 31 MiB: the name and type arrive, the content stays in the folder.
run_in_page 'window.__load("click=big")'
wait_for_count '^\[JS\] test: got ' 3 60
[[ "$(grep '^\[JS\] test: got ' "$APP_LOG" | sed -n 3p)" == '[JS] test: got ["big.bin","application/octet-stream",0,""]' ]] ||
  fail "the large file did not arrive without content: $(grep '^\[JS\] test: got ' "$APP_LOG")"
[[ $(stat -c %s "$downloads/big.bin") -eq $((31 * 1024 * 1024)) ]] || fail "the large file was not saved whole"
grep -q '^\[JS\] windows: download big.bin mime=application/octet-stream bytes=-1$' "$APP_LOG" || fail "the drawer did not list the large file"

# A name that climbs out of the folder is saved inside it.
run_in_page 'window.__load("click=climb")'
wait_for_count '^\[JS\] test: got ' 4 30
[[ ! -e "$E2E_HOME/.bashrc" && ! -e "$(dirname "$E2E_HOME")/.bashrc" ]] || fail "a download was written outside the download folder"
climbed=$(grep -l 'not a shell profile' "$downloads"/* "$downloads"/.* 2>/dev/null || true)
[[ -n "$climbed" && $(wc -l <<<"$climbed") -eq 1 ]] || fail "the climbing name was not saved in the folder: $(ls -A "$downloads")"
sleep 0.5
screenshot browser-downloads-listed
echo "overlapping downloads reported their own names and types with content; 31 MiB without; names kept inside the folder"

#!/usr/bin/env bash
# A download started in the browser pane goes on when the pane loads another address right
# after, as in any browser: saved whole and handed to the kernel. The download is the book's
# address loaded in the pane, or a page's link to it. The pane's next load races the hand-over
# of the response to WebKit's download machinery (lost in about half the tries when the next
# address came 300 ms after a slow download's start); the probe sends the pane elsewhere at the
# moment the response has become a download, so that every round meets the race.
source "$(dirname "$0")/lib.sh"

rounds=10
downloads="$E2E_HOME/dl"
mkdir -p "$downloads" "$XDG_CONFIG_HOME/VadIruzoz"
printf '{"kivDownloadDir": "%s"}\n' "$downloads" >"$XDG_CONFIG_HOME/VadIruzoz/settings.json"

cat >"$E2E_HOME/site.py" <<'PY'
import http.server, sys, time, urllib.parse
from site_server import serve

PAGE = """<!doctype html><meta charset="utf-8"><title>Books</title>
<a id="book" href="/slow/%s">book</a>
<script>addEventListener("load", () => document.getElementById("book").click());</script>"""

class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, mime, length, name=None):
        self.send_response(200)
        self.send_header("Content-Type", mime)
        self.send_header("Content-Length", str(length))
        if name:
            self.send_header("Content-Disposition", 'attachment; filename="%s"' % name)
        self.end_headers()

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        if path.startswith("/page/"):
            body = (PAGE % path[len("/page/"):]).encode()
            self.head("text/html; charset=utf-8", len(body))
            self.wfile.write(body)
        elif path.startswith("/slow/"):
            # 1.5 s for 12 KiB: well under way when the pane goes elsewhere.
            n = path[len("/slow/"):]
            chunk = ("book %s " % n).encode().ljust(1024, b".")
            self.head("application/epub+zip", 12 * len(chunk), "slow-%s.epub" % n)
            for _ in range(12):
                self.wfile.write(chunk)
                self.wfile.flush()
                time.sleep(0.125)
        elif path == "/other.html":
            body = b"<!doctype html><title>Other</title><p>other"
            self.head("text/html; charset=utf-8", len(body))
            self.wfile.write(body)
        else:
            self.send_error(404)

serve(Site)
PY
serve_script "$E2E_HOME/site.py"
port=$SITE_PORT

start_wm
PROBE_PANE_ELSEWHERE="http://127.0.0.1:$port/other.html" start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
# Each download that arrives is logged with its size and first words.
run_in_page 'document.getElementById("windows-button").click();
  const jlog = (m) => window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "test: " + m}}));
  const shown = window.KivNative.onBrowserDownload;
  window.KivNative.onBrowserDownload = function (name, mime, base64) {
    shown(name, mime, base64);
    const text = atob(base64);
    jlog("got " + name + " " + text.length + " " + text.slice(0, text.indexOf(".")));
  };
  window.__round = (n) => {
    const r = document.getElementById("browser-area").getBoundingClientRect();
    const site = "http://127.0.0.1:'"$port"'";
    // The link of a page the pane shows, or the book'"'"'s own address.
    NativeBridge.browser("load", {x: r.left, y: r.top, w: r.width, h: r.height}, site + (n % 2 ? "/page/" : "/slow/") + n);
  };
  jlog("ready");'
wait_for_log '^\[JS\] test: ready$' 10 >/dev/null

for n in $(seq "$rounds"); do
  run_in_page "window.__round($n)"
  wait_for_count '^\[probe\] pane sent elsewhere$' "$n" 20
  wait_for_count "^\\[JS\\] windows: nav done http://127\\.0\\.0\\.1:$port/other\\.html " "$n" 20
  # The download takes 1.5 s; the next round starts once this one is in.
  for _ in $(seq 100); do grep -q "^\[JS\] test: got slow-$n\.epub " "$APP_LOG" && break; sleep 0.1; done
  got=$(grep "^\[JS\] test: got slow-$n\.epub " "$APP_LOG" || true)
  [[ "$got" == "[JS] test: got slow-$n.epub 12288 book $n " ]] ||
    fail "round $n: the download was lost or cut: '${got}'; saved: $(ls -l "$downloads")"
  [[ $(stat -c %s "$downloads/slow-$n.epub") -eq 12288 ]] || fail "round $n: not saved whole: $(ls -l "$downloads")"
done
sleep 0.5
screenshot browser-download-kept
echo "$rounds downloads went on while the pane loaded another address"

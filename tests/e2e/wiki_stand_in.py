#!/usr/bin/env python3
"""A local stand-in of the Wiktionary and Wikipedia APIs the reader's look-up asks (action=query,
prop=extracts), served as a mirror does: /<site host>/w/api.php. It knows one entry per site for
山雨 and answers "missing" otherwise; every request is written, one a line, to the log file.
Usage: wiki_stand_in.py PORT LOG"""
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

ENTRIES = {
    "zh.wiktionary.org": "山雨\n名词：山中的雨。多见于诗文，如「山雨欲来风满楼」。",
    "zh.wikipedia.org": "山雨是山地因地形抬升而形成的降水，常见于迎风坡。",
    "en.wiktionary.org": "山雨\nNoun: mountain rain.",
}
port, log = int(sys.argv[1]), sys.argv[2]


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        url = urlsplit(self.path)
        host, _, rest = url.path.lstrip("/").partition("/")
        query = parse_qs(url.query)
        with open(log, "a", encoding="utf-8") as out:
            out.write(f"{host} {rest} {url.query}\n")
        if rest != "w/api.php" or query.get("action") != ["query"] or query.get("prop") != ["extracts"]:
            self.send_error(400)
            return
        title = query.get("titles", [""])[0]
        text = ENTRIES.get(host) if title == "山雨" else None
        page = {"title": title, "extract": text} if text else {"title": title, "missing": True}
        body = json.dumps({"batchcomplete": True, "query": {"pages": [page]}}, ensure_ascii=False).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()

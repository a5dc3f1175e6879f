#!/usr/bin/env python3
"""A pack server for the end-to-end runs: the manifest at /api/manifest and the archives of a
folder under /api/packs/, with byte ranges (If-Range checked against the ETag) and a speed limit
read from <folder>/rate (bytes per second) on every request, so a test can slow a download down
to cancel it. Each request is appended to <folder>/requests.log. Prints nothing; writes its port
to the file named by the second argument."""
import hashlib
import http.server
import json
import os
import sys
import time

folder, port_file = sys.argv[1], sys.argv[2]


def rate():
    try:
        with open(os.path.join(folder, "rate")) as f:
            return int(f.read().strip() or 0)
    except OSError:
        return 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write("%s range=%s if-range=%s code=%s\n" % (self.path, self.headers.get("Range"),
                                                             self.headers.get("If-Range"), self.headers.get("X-Kiv-Code")))
        if self.path == "/api/manifest":
            packs = []
            for name in sorted(os.listdir(folder)):
                if name.endswith(".zip"):
                    path = os.path.join(folder, name)
                    with open(path, "rb") as f:
                        digest = hashlib.sha256(f.read()).hexdigest()
                    packs.append({"id": name[:-4], "name": "AI 模型包（测试）", "version": "1.2",
                                  "size": os.path.getsize(path), "sha256": digest, "url": "packs/" + name})
            body = json.dumps({"updated": "2024-10-01", "packs": packs}).encode()
            return self.answer(200, body, "application/json", {})
        name = self.path[len("/api/packs/"):] if self.path.startswith("/api/packs/") else ""
        path = os.path.join(folder, name)
        if not name or "/" in name or not os.path.isfile(path):
            return self.answer(404, b"not found", "text/plain", {})
        with open(path, "rb") as f:
            data = f.read()
        etag = '"%s"' % hashlib.sha256(data).hexdigest()[:16]
        start, status, extra = 0, 200, {"ETag": etag}
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes=") and self.headers.get("If-Range", etag) == etag:
            start = int(wanted[6:].split("-")[0])
            status = 206
            extra["Content-Range"] = "bytes %d-%d/%d" % (start, len(data) - 1, len(data))
        self.answer(status, data[start:], "application/zip", extra)

    def answer(self, status, body, kind, extra):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        for key, value in extra.items():
            self.send_header(key, value)
        self.end_headers()
        sent = 0
        while sent < len(body):
            limit = rate()
            piece = body[sent:sent + (max(limit // 10, 1024) if limit else 1 << 20)]
            try:
                self.wfile.write(piece)
            except OSError:
                return
            sent += len(piece)
            if limit:
                time.sleep(0.1)
        self.close_connection = True


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()

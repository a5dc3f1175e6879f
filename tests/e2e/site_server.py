"""The e2e runs' test sites: a threaded HTTP server on a free loopback port. serve() prints the
port (serve_script in lib.sh reads it), then serves until the run ends the process."""
import http.server
import socketserver


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(handler):
    server = _Server(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()

"""Times books handed to the reader: to a running instance (a second launch) and to a fresh one.

A copy of the binary sits beside a small kernel whose onFilesPicked logs the names it got; the
time runs from starting `lanjuan BOOK` until that line is in the running app's log.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_MS = 300
BOOK_BYTES = 2 * 1024 * 1024  # a typical EPUB; the import copies it before the event

KERNEL = """<!doctype html><meta charset="utf-8"><title>handoff</title>
<script>
window.KivNative = { onFilesPicked: function (list) {
  var names = list.map(function (e) { return e.name; }).join(",");
  window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "picked " + names}}));
} };
</script>
"""


class App:
    """One reader process with a fresh home, its log read as it grows."""

    def __init__(self, binary, home, args):
        os.makedirs(home)
        self.env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
                        XDG_CACHE_HOME=home + "/cache")
        self.log_path = home + "/app.log"
        self.log = open(self.log_path, "wb")
        self.reader = open(self.log_path, "rb")
        self.seen = b""
        self.process = subprocess.Popen([binary] + args, stdout=self.log, stderr=subprocess.STDOUT, env=self.env)

    def wait_for(self, line, limit_s=60):
        needle = line.encode()
        deadline = time.monotonic() + limit_s
        while needle not in self.seen:
            chunk = self.reader.read()
            if chunk:
                self.seen += chunk
                continue
            if time.monotonic() > deadline or self.process.poll() is not None:
                sys.exit("no %r in the log:\n%s" % (line, self.seen.decode(errors="replace")))
            time.sleep(0.001)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        self.reader.close()


def main():
    binary, handoffs, first_starts = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    work = tempfile.mkdtemp(prefix="lanjuan-bench-handoff-")
    try:
        os.makedirs(work + "/tree/bin")
        os.makedirs(work + "/tree/share/lanjuan/www")
        shutil.copy2(binary, work + "/tree/bin/lanjuan")
        shutil.copytree(os.path.dirname(binary) + "/../lib", work + "/tree/lib")  # the shell module
        with open(work + "/tree/share/lanjuan/www/index.html", "w") as f:
            f.write(KERNEL)
        app_binary = work + "/tree/bin/lanjuan"
        os.makedirs(work + "/books")

        def book(name):
            path = work + "/books/" + name
            with open(path, "wb") as f:
                f.write(os.urandom(BOOK_BYTES))
            return path

        verbose = bool(os.environ.get("BENCH_VERBOSE"))
        first = []
        for i in range(first_starts):
            name = "first-%d.epub" % i
            path = book(name)
            start = time.monotonic()
            app = App(app_binary, "%s/first-home-%d" % (work, i), [path])
            app.wait_for("[JS] picked " + name)
            first.append((time.monotonic() - start) * 1000)
            app.stop()
            if verbose:
                print("first start with a book: %.0f ms" % first[-1])

        running = App(app_binary, work + "/running-home", [])
        running.wait_for("[KivApp] 页面加载完成: ")
        time.sleep(1)  # the page settles, as a reader that has been open for a while
        handed = []
        second_lifetimes = []
        for i in range(handoffs):
            name = "handed-%d.epub" % i
            path = book(name)
            start = time.monotonic()
            second = subprocess.Popen([app_binary, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      env=running.env)
            running.wait_for("[JS] picked " + name)
            handed.append((time.monotonic() - start) * 1000)
            status = second.wait(30)
            second_lifetimes.append((time.monotonic() - start) * 1000)
            if status != 0:
                sys.exit("the second launch exited with status %d" % status)
            if verbose:
                print("hand-off to the running app: %.0f ms (second process gone after %.0f ms)"
                      % (handed[-1], second_lifetimes[-1]))
        running.stop()

        handoff_ms = statistics.median(handed)
        print("book of %d KB; second launch until the running kernel has it (median of %d): %.0f ms (goal < %d ms)"
              % (BOOK_BYTES // 1024, handoffs, handoff_ms, GOAL_MS))
        print("   every run: " + " ".join("%.0f" % v for v in handed))
        print("   the second process exits after (median): %.0f ms" % statistics.median(second_lifetimes))
        print("first start with a book until the fresh kernel has it (median of %d): %.0f ms"
              % (first_starts, statistics.median(first)))
        print("   every run: " + " ".join("%.0f" % v for v in first))
        if handoff_ms >= GOAL_MS:
            print("   the hand-off misses its goal")
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

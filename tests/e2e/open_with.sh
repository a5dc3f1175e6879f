#!/usr/bin/env bash
# Books on the command line, as "Open With" passes them: a fresh start imports them into the
# import folder and raises one onFilesPicked for the kernel; a second start hands its books to
# the running app, brings its window to the front and exits 0. Missing paths and folders are
# skipped with a log line, and so is an address that names no local file; the copies keep
# every byte.
source "$(dirname "$0")/lib.sh"

tree="$E2E_HOME/tree"
books="$E2E_HOME/books"
mkdir -p "$tree/bin" "$tree/share/lanjuan/www" "$books/a folder.epub"
copy_app "$tree"
# Every byte value, so a copy that mangles line ends, NULs or high bytes shows.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 64)' >"$books/first.epub"
printf '第二本书\r\nsecond\n' >"$books/二 book.txt"
head -c 300000 /dev/urandom >"$books/third.azw3"

cat >"$tree/share/lanjuan/www/index.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>open</title>
<script>
function jlog(m){window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method:"jlog",args:{msg:m}}));}
async function sha256(buffer) {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", buffer));
  return Array.from(digest, b => b.toString(16).padStart(2, "0")).join("");
}
window.KivNative = {
  onFilesPicked: async function (list) {
    jlog("picked " + JSON.stringify(list));
    for (const entry of list) {
      const answer = await fetch(entry.url);
      const bytes = await answer.arrayBuffer();
      jlog("fetched " + entry.name + " " + answer.status + " " + bytes.byteLength + " " + await sha256(bytes));
    }
  }
};
</script>
HTML

# fetched_line NAME FILE: the line the page logs when it fetched an intact copy of FILE.
fetched_line() { echo "[JS] fetched $1 200 $(stat -c %s "$2") $(sha256sum "$2" | cut -d' ' -f1)"; }
# described FILE: the digest and size an entry carries for an intact copy of FILE, as JSON.
described() { echo "\"sha256\":\"$(sha256sum "$1" | cut -d' ' -f1)\",\"size\":$(stat -c %s "$1")"; }

start_wm
cd "$books"  # relative paths are the caller's, as a terminal passes them
start_app "$tree/bin/lanjuan" first.epub "$books/二 book.txt" missing.epub "a folder.epub" \
  https://books.example/remote.epub
picked=$(wait_for_log '^\[JS\] picked ' 90)
pattern='^\[JS\] picked \[\{"name":"first\.epub",'"$(described "$books/first.epub")"',"url":"/import/([0-9]+)-0-first\.epub"\},'
pattern+='\{"name":"二 book\.txt",'"$(described "$books/二 book.txt")"',"url":"/import/([0-9]+)-1-二 book\.txt"\}\]$'
[[ "$picked" =~ $pattern ]] || fail "unexpected event: $picked"
[[ "${BASH_REMATCH[1]}" == "${BASH_REMATCH[2]}" ]] || fail "the two copies differ in their seconds: $picked"
seconds="${BASH_REMATCH[1]}"
wait_for_log "^\\[JS\\] fetched 二 book\\.txt " 30 >/dev/null
grep -qxF "$(fetched_line first.epub "$books/first.epub")" "$APP_LOG" || fail "first copy not served intact"
grep -qxF "$(fetched_line '二 book.txt' "$books/二 book.txt")" "$APP_LOG" || fail "second copy not served intact"
cmp "$books/first.epub" "$APP_DATA/import/$seconds-0-first.epub" || fail "first copy differs"
cmp "$books/二 book.txt" "$APP_DATA/import/$seconds-1-二 book.txt" || fail "second copy differs"
grep -qxF "[KivApp] open: skipped $books/missing.epub (no such file)" "$APP_LOG" || fail "missing path not logged"
grep -qxF "[KivApp] open: skipped $books/a folder.epub (a folder, not a book)" "$APP_LOG" || fail "folder not logged"
grep -qxF "[KivApp] open: skipped https://books.example/remote.epub (not a local file)" "$APP_LOG" ||
  fail "remote address not logged"
[[ $(count_log '^\[JS\] picked ') -eq 1 ]] || fail "more than one onFilesPicked event"
[[ $(ls "$APP_DATA/import" | wc -l) -eq 2 ]] || fail "import folder holds: $(ls "$APP_DATA/import")"

# Another window takes the focus; the second start must bring the reader back to the front.
main=$(main_window_id)
xmessage -name other -title other "other application" &
other_pid=$!
other=$(xdotool search --sync --onlyvisible --name '^other$' | head -1)
xdotool windowactivate --sync "$other"
[[ $(xdotool getactivewindow) == "$other" ]] || fail "the other window did not take the focus"

# The loader names every library the second start loads: a hand-over needs neither the shell
# nor the web engine.
LD_DEBUG=files "$tree/bin/lanjuan" third.azw3 >"$E2E_HOME/second.log" 2>&1 ||
  fail "the second start failed: $(cat "$E2E_HOME/second.log")"
grep -q 'start() 进入' "$E2E_HOME/second.log" && fail "the second start ran a launch of its own"
grep -q 'file=libgio-2.0' "$E2E_HOME/second.log" || fail "no loader report from the second start"
grep -E -q 'file=(libwebkit2gtk|libgtk-3|.*lanjuan-shell)' "$E2E_HOME/second.log" &&
  fail "the second start loaded the shell: $(grep -E -m1 'file=(libwebkit2gtk|libgtk-3|.*lanjuan-shell)' "$E2E_HOME/second.log")"
wait_for_count '^\[JS\] picked ' 2 30
picked=$(grep -E '^\[JS\] picked ' "$APP_LOG" | tail -1)
pattern='^\[JS\] picked \[\{"name":"third\.azw3",'"$(described "$books/third.azw3")"',"url":"/import/([0-9]+)-0-third\.azw3"\}\]$'
[[ "$picked" =~ $pattern ]] || fail "unexpected second event: $picked"
wait_for_log '^\[JS\] fetched third\.azw3 ' 30 >/dev/null
grep -qxF "$(fetched_line third.azw3 "$books/third.azw3")" "$APP_LOG" || fail "third copy not served intact"
cmp "$books/third.azw3" "$APP_DATA/import/${BASH_REMATCH[1]}-0-third.azw3" || fail "third copy differs"
for _ in $(seq 50); do [[ $(xdotool getactivewindow) == "$main" ]] && break; sleep 0.1; done
[[ $(xdotool getactivewindow) == "$main" ]] || fail "the reader's window did not come to the front"
[[ $(count_log '^\[KivHttp\] start\(\) 进入$') -eq 1 ]] || fail "the running shell launched twice"
screenshot open-with
kill "$other_pid"
echo "books from the command line imported on a fresh start and handed to the running app"

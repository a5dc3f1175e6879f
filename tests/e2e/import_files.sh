#!/usr/bin/env bash
# Importing two books through the real GTK file chooser: the page gets one onFilesPicked event
# and can fetch both copies from the local server under /import/. Addresses go to the desktop
# only when they are web or mail addresses.
source "$(dirname "$0")/lib.sh"

tree="$E2E_HOME/tree"
books="$E2E_HOME/books"
mkdir -p "$tree/bin" "$tree/share/lanjuan/www" "$books"
copy_app "$tree"
printf 'first book content\n' >"$books/first book.txt"
printf '第二本的内容\n' >"$books/第二本.md"
printf 'not a book' >"$books/cover.jpg"  # hidden by the book filter, so select-all leaves it out

cat >"$tree/share/lanjuan/www/index.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>import</title>
<script>
function jlog(m){window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method:"jlog",args:{msg:m}}));}
window.KivNative = {
  onFilesPicked: async function (list) {
    jlog("picked " + JSON.stringify(list));
    for (const entry of list) {
      const answer = await fetch(entry.url);
      jlog("fetched " + entry.name + " " + answer.status + " " + JSON.stringify(await answer.text()));
    }
    NativeBridge.openURL("file:///etc/passwd");
    NativeBridge.openURL("https://books.example/opds?q=1");
    jlog("opened");
  }
};
window.addEventListener("load", function () { jlog("asking"); NativeBridge.pickFiles(); });
</script>
HTML
record_desktop_opens
start_wm
start_app "$tree/bin/lanjuan"
wait_for_log '^\[JS\] asking$' 90 >/dev/null
choose_all_in "$books" import-chooser

picked=$(wait_for_log '^\[JS\] picked ' 30)
pattern='^\[JS\] picked \[\{"name":"first book\.txt","url":"/import/([0-9]+)-0-first book\.txt"\},\{"name":"第二本\.md","url":"/import/([0-9]+)-1-第二本\.md"\}\]$'
[[ "$picked" =~ $pattern ]] || fail "unexpected event: $picked"
[[ "${BASH_REMATCH[1]}" == "${BASH_REMATCH[2]}" ]] || fail "the two copies differ in their seconds: $picked"
seconds="${BASH_REMATCH[1]}"
[[ $(count_log '^\[JS\] picked ') -eq 1 ]] || fail "more than one onFilesPicked event"

wait_for_log '^\[JS\] opened$' 30 >/dev/null
grep -qxF '[JS] fetched first book.txt 200 "first book content\n"' "$APP_LOG" || fail "first copy not served"
grep -qxF '[JS] fetched 第二本.md 200 "第二本的内容\n"' "$APP_LOG" || fail "second copy not served"
cmp -s "$books/first book.txt" "$APP_DATA/import/$seconds-0-first book.txt" || fail "first copy differs"
cmp -s "$books/第二本.md" "$APP_DATA/import/$seconds-1-第二本.md" || fail "second copy differs"

for _ in $(seq 50); do [[ -s "$OPENED" ]] && break; sleep 0.1; done
[[ "$(cat "$OPENED" 2>/dev/null)" == "https://books.example/opds?q=1" ]] || fail "desktop opened: $(cat "$OPENED" 2>/dev/null)"
grep -qxF '[KivApp] openURL refused an address with the scheme "file"' "$APP_LOG" || fail "file address not refused"
echo "two books imported through the GTK chooser and fetched under /import/"

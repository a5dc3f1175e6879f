#!/usr/bin/env bash
# Importing three books through the real GTK file chooser, one named in GBK as old archives
# are: the page gets one onFilesPicked event with every name as text and can fetch each copy
# from the local server under /import/. Addresses go to the desktop only when they are web or
# mail addresses.
source "$(dirname "$0")/lib.sh"

tree="$E2E_HOME/tree"
books="$E2E_HOME/books"
mkdir -p "$tree/bin" "$tree/share/lanjuan/www" "$books"
copy_app "$tree"
printf 'first book content\n' >"$books/first book.txt"
printf '第二本的内容\n' >"$books/第二本.md"
printf '旧档案里的书\n' >"$books/$(printf '\xc9\xbd\xd3\xea').txt"  # 山雨.txt in GBK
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
# The chooser's order is its own; each entry is numbered in that order with one shared prefix.
seconds=$(python3 - "${picked#\[JS\] picked }" <<'PY'
import json, re, sys
entries = json.loads(sys.argv[1])
names = sorted(e["name"] for e in entries)
assert names == sorted(["first book.txt", "第二本.md", "山雨.txt"]), names
prefixes = set()
for index, entry in enumerate(entries):
    m = re.fullmatch(r"/import/([0-9]+)-%d-(.*)" % index, entry["url"])
    assert m and m.group(2) == entry["name"], entry
    prefixes.add(m.group(1))
assert len(prefixes) == 1, prefixes
print(prefixes.pop())
PY
) || fail "unexpected event: $picked"
[[ $(count_log '^\[JS\] picked ') -eq 1 ]] || fail "more than one onFilesPicked event"

wait_for_log '^\[JS\] opened$' 30 >/dev/null
grep -qxF '[JS] fetched first book.txt 200 "first book content\n"' "$APP_LOG" || fail "first copy not served"
grep -qxF '[JS] fetched 第二本.md 200 "第二本的内容\n"' "$APP_LOG" || fail "second copy not served"
grep -qxF '[JS] fetched 山雨.txt 200 "旧档案里的书\n"' "$APP_LOG" || fail "the GBK-named copy not served"
cmp -s "$books/first book.txt" "$APP_DATA/import/$seconds-"?"-first book.txt" || fail "first copy differs"
cmp -s "$books/第二本.md" "$APP_DATA/import/$seconds-"?"-第二本.md" || fail "second copy differs"

for _ in $(seq 50); do [[ -s "$OPENED" ]] && break; sleep 0.1; done
[[ "$(cat "$OPENED" 2>/dev/null)" == "https://books.example/opds?q=1" ]] || fail "desktop opened: $(cat "$OPENED" 2>/dev/null)"
grep -qxF '[KivApp] openURL refused an address with the scheme "file"' "$APP_LOG" || fail "file address not refused"
echo "three books, one named in GBK, imported through the GTK chooser and fetched under /import/"

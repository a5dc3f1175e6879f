#!/usr/bin/env bash
# A real page leaves IndexedDB, localStorage, Cache Storage, a service worker and a cookie at
# one port, then the shell starts again on another port and the page does the same there. The
# storage snapshot tells the current origin from the earlier one, and clearing the web cache,
# the other sites and the cookies removes what each names while the library stays readable.
source "$(dirname "$0")/lib.sh"

www=$(kernel_tree storage)
harness="$E2E_HOME/storage/bin/shell_probe_harness"
cat >"$www/index.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>storage</title>
<script>
function jlog(m){window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method:"jlog",args:{msg:m}}));}
const port = location.port;
function openDb() {
  return new Promise((resolve, reject) => {
    const r = indexedDB.open("library", 1);
    r.onupgradeneeded = () => r.result.createObjectStore("books");
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}
async function fill() {
  localStorage.setItem("shelf", "shelf-" + port);
  localStorage.setItem("padding", "x".repeat(20000));
  const db = await openDb();
  await new Promise((resolve, reject) => {
    const tx = db.transaction("books", "readwrite");
    tx.objectStore("books").put("book-" + port + "-" + "y".repeat(50000), "first");
    tx.oncomplete = resolve; tx.onerror = () => reject(tx.error);
  });
  const cache = await caches.open("pages");
  await cache.put("/page-" + port, new Response("z".repeat(30000)));
  document.cookie = "sid=" + port + "; max-age=99999";
  await navigator.serviceWorker.register("sw.js");
  jlog("filled " + port);
}
async function readBooks() {
  const db = await openDb();
  const book = await new Promise((resolve) => {
    const r = db.transaction("books").objectStore("books").get("first");
    r.onsuccess = () => resolve(String(r.result).slice(0, 16));
    r.onerror = () => resolve("error");
  });
  jlog("books ls=" + localStorage.getItem("shelf") + " idb=" + book + " caches=" + (await caches.keys()).length);
}
function item(snapshot, id) { return snapshot.items.filter((i) => i.id === id)[0]; }
function summary(s) {
  return "origin=" + s.origin + " books=" + item(s, "books").bytes + " webCache=" + item(s, "webCache").bytes +
    " other=" + item(s, "other").bytes + " cookies=" + item(s, "cookies").bytes + " hint=" + item(s, "other").hint;
}
async function stats() { jlog("stats " + summary(await NativeBridge.storage.stats())); }
async function clearIds(ids) {
  const r = await NativeBridge.storage.clear(ids);
  jlog("cleared " + ids.join(",") + " freed=" + r.freed + " failed=" + JSON.stringify(r.failed) + " " + summary(r));
}
function showCookie() { jlog("cookie=" + document.cookie); }
jlog("loaded " + port + " cookie=" + document.cookie);
</script>
HTML
echo 'self.addEventListener("fetch", () => {});' >"$www/sw.js"

web="$APP_DATA/WebKit"
run_step() {  # run_step SCRIPT PATTERN: runs script in the page and waits for its log line
  local before
  before=$(count_log "$2")
  run_in_page "$1"
  wait_for_count "$2" $((before + 1)) 30
  grep -E -- "$2" "$APP_LOG" | tail -1
}
field() { [[ "$1" =~ $2=([^ ]*) ]] && printf '%s' "${BASH_REMATCH[1]}"; }

# The first kernel, at the first well-known port.
start_app "$harness"
wait_for_log '^\[JS\] loaded 49597 ' 90 >/dev/null
run_step 'fill()' '^\[JS\] filled 49597$' >/dev/null
stop_app

# The same kernel again, on another port.
printf '49612' >"$APP_DATA/.http-port"
start_app "$harness"
wait_for_log '^\[JS\] loaded 49612 ' 90 >/dev/null
run_step 'fill()' '^\[JS\] filled 49612$' >/dev/null
[[ -n $(ls "$web/cache/CacheStorage" | grep -v '^salt$') ]] || fail "no Cache Storage written"

line=$(run_step 'stats()' '^\[JS\] stats ')
[[ "$(field "$line" origin)" == "127.0.0.1:49612" ]] || fail "current origin: $line"
(( $(field "$line" books) >= 50000 )) || fail "books hold the current IndexedDB and localStorage: $line"
(( $(field "$line" webCache) >= 30000 )) || fail "webCache holds the current Cache Storage: $line"
(( $(field "$line" other) >= 80000 )) || fail "other holds the earlier port's data: $line"
(( $(field "$line" cookies) > 0 )) || fail "no cookie database counted: $line"
[[ "$line" == *"hint=浏览过的网站留下的数据（127.0.0.1:49597）。旧端口那份可能含当时的书架。" ]] || fail "other hint: $line"
books_before=$(field "$line" books)

# The web cache goes through the engine; the library stays readable.
line=$(run_step 'clearIds(["webCache"])' '^\[JS\] cleared webCache ')
[[ "$(field "$line" failed)" == "[]" ]] || fail "the engine did not clear the web cache: $line"
(( $(field "$line" freed) >= 30000 )) || fail "web cache clear freed too little: $line"
(( $(field "$line" books) >= books_before )) || fail "the web cache clear touched the books: $line"
line=$(run_step 'readBooks()' '^\[JS\] books ')
[[ "$line" == "[JS] books ls=shelf-49612 idb=book-49612-yyyyy caches=0" ]] || fail "after the web cache clear: $line"

# Other sites: the earlier port's data goes, the current origin's stays.
[[ -e "$web/data/localstorage/http_127.0.0.1_49597.localstorage" ]] || fail "no earlier localStorage to clear"
line=$(run_step 'clearIds(["other"])' '^\[JS\] cleared other ')
[[ "$(field "$line" other)" == "0" ]] || fail "other sites left: $line"
[[ "$line" == *"hint=浏览过的网站留下的数据。" ]] || fail "other hint after clearing: $line"
for gone in "$web/data/localstorage/http_127.0.0.1_49597.localstorage" "$web/data/databases/indexeddb/v1/http_127.0.0.1_49597"; do
  [[ ! -e "$gone" ]] || fail "still there: $gone"
done
for kept in "$web/data/localstorage/http_127.0.0.1_49612.localstorage" "$web/data/databases/indexeddb/v1/http_127.0.0.1_49612"; do
  [[ -e "$kept" ]] || fail "the current origin lost: $kept"
done
[[ $(find "$web/data/storage" -mindepth 1 -maxdepth 1 -type d | wc -l) -eq 1 ]] || fail "per-origin folders left: $(ls "$web/data/storage")"
line=$(run_step 'readBooks()' '^\[JS\] books ')
[[ "$line" == "[JS] books ls=shelf-49612 idb=book-49612-yyyyy caches=0" ]] || fail "after the other-sites clear: $line"

# Cookies: gone for the page after a reload.
line=$(run_step 'showCookie()' '^\[JS\] cookie=')
[[ "$line" == "[JS] cookie=sid=49612" ]] || fail "no cookie before clearing: $line"
line=$(run_step 'clearIds(["cookies"])' '^\[JS\] cleared cookies ')
[[ "$(field "$line" failed)" == "[]" ]] || fail "the engine did not clear the cookies: $line"
run_step 'location.reload()' '^\[JS\] loaded 49612 cookie=.*' >/dev/null
line=$(grep -E '^\[JS\] loaded 49612 ' "$APP_LOG" | tail -1)
[[ "$line" == "[JS] loaded 49612 cookie=" ]] || fail "the cookie survived: $line"
line=$(run_step 'readBooks()' '^\[JS\] books ')
[[ "$line" == "[JS] books ls=shelf-49612 idb=book-49612-yyyyy caches=0" ]] || fail "after the cookie clear: $line"

# The network cache goes through the engine too.
# The network process writes its records a moment after the loads that fill them.
for _ in $(seq 50); do
  records=$(find "$web/cache/WebKitCache" -path '*/Records/*' -type f -printf '%p %T@\n' 2>/dev/null | sort)
  [[ -n "$records" ]] && break
  sleep 0.1
done
[[ -n "$records" ]] || fail "nothing in the network cache to clear"
line=$(run_step 'clearIds(["netCache"])' '^\[JS\] cleared netCache ')
[[ "$(field "$line" failed)" == "[]" ]] || fail "the engine did not clear the network cache: $line"
(( $(field "$line" freed) > 0 )) || fail "the network cache clear freed nothing: $line"
# Loads still in flight may write records after the clear; none of those from before may stay.
left=$(comm -12 <(printf '%s\n' "$records") <(find "$web/cache/WebKitCache" -path '*/Records/*' -type f -printf '%p %T@\n' | sort))
[[ -z "$left" ]] || fail "network cache records left: $left"
echo "storage snapshot and clearing verified on two kernel origins"

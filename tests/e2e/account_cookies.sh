#!/usr/bin/env bash
# The sign-in cookie reaches the web views' store before the sign-in reply reaches the page, with
# every field as the client's jar holds it; sign-out takes the service host's cookies away again
# and leaves those of look-alike hosts; clearing 网页登录信息 signs the client out as well. The
# stand-in service runs on 127.0.0.1, the host the kernel page is served from, so the page itself
# is a page of the service's host.
source "$(dirname "$0")/lib.sh"

www=$(kernel_tree account)
cat >"$www/index.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>account</title>
<body style="font:20px sans-serif"><p id="state">…</p>
<script>
function jlog(m) { window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: m}})); }
function show(t) { document.getElementById("state").textContent = t; }
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
// The probe harness dumps the stores on "probe-cookies TAG" and calls back when it has.
const probed = {};
window.__probeDone = (tag) => probed[tag] && probed[tag]();
const probe = (tag) => new Promise((r) => { probed[tag] = r; jlog("probe-cookies " + tag); });
async function waitFor(pred) { for (let i = 0; i < 100 && !pred(); i++) await pause(50); return pred(); }
(async () => {
  const server = await NativeBridge.account.server.get();
  // A cookie the service's own pages set in the web store.
  document.cookie = "page_own=1; path=/; max-age=3600";
  await probe("before");
  const signedIn = await NativeBridge.account.login("reader", "s3cret-pw");
  // Read at the moment the reply arrives: the mirrored cookies must be there already.
  const seen = document.cookie;
  fetch(server + "/api/whoami", {mode: "no-cors", credentials: "include"}).catch(() => {});
  jlog("signed in as " + signedIn.user.name + " cookie=" + seen.split("; ").sort().join(";"));
  show("已登录：" + signedIn.user.name);
  await pause(500);
  await probe("signed-in");
  await NativeBridge.account.logout();
  const cleared = await waitFor(() => !document.cookie.includes("lj_lang"));
  jlog("signed out cookie=" + (cleared ? document.cookie : "still " + document.cookie));
  show("已退出");
  await probe("signed-out");
  // 网页登录信息 cleared in the storage page: the account service must be signed in again too.
  await NativeBridge.account.login("reader", "s3cret-pw");
  const emptied = await NativeBridge.storage.clear(["cookies"]);
  const status = await NativeBridge.account.status();
  jlog("cookies cleared: failed=" + JSON.stringify(emptied.failed) + " user=" + JSON.stringify(status.user));
  await probe("cookies-cleared");
})().catch((e) => jlog("error " + e.message));
</script>
HTML
export PROBE_ACCOUNT=1
start_app "$E2E_HOME/account/bin/shell_probe_harness"

wait_for_log '^\[JS\] signed in as ' 60 >/dev/null
line=$(grep -m1 '^\[JS\] signed in as ' "$APP_LOG")
[[ "$line" == "[JS] signed in as reader cookie=lj_lang=zh-CN;page_own=1" ]] ||
  fail "the page did not see exactly the mirrored readable cookie when the reply arrived: $line"

wait_for_log '^\[probe\] service signed-in ' 20 >/dev/null
[[ $(stat -c %a "$APP_DATA/.account-cookies") == 600 ]] || fail "the jar file is not private"
# cookie NAME DUMP: the JSON object of the named cookie in a one-line dump.
cookie() { grep -o "{[^{}]*\"name\":\"$1\"[^{}]*}" <<<"$2" | head -1; }
jar=$(grep -m1 '^\[probe\] jar signed-in ' "$APP_LOG")
store=$(grep -m1 '^\[probe\] cookies signed-in ' "$APP_LOG")
session=$(cookie lj_session "$jar")
[[ "$session" == '{"domain":"127.0.0.1","expires":'*',"httpOnly":true,"name":"lj_session","path":"/","secure":false,"value":"tok-'* ]] ||
  fail "no HttpOnly sign-in cookie in the client's jar: $jar"
for name in lj_session lj_lang; do
  [[ "$(cookie $name "$store")" == "$(cookie $name "$jar")" ]] ||
    fail "$name in the web store differs from the jar: $(cookie $name "$store") / $(cookie $name "$jar")"
done
for domain in 127.0.0.11 .other.example; do
  [[ "$store" == *"{\"domain\":\"$domain\",\"expires\":4102444800,\"httpOnly\":false,\"name\":\"lookalike\""* ]] ||
    fail "the seeded cookie of $domain is missing: $store"
done
token=$(sed -E 's/.*"value":"([^"]*)".*/\1/' <<<"$session")
service=$(grep -m1 '^\[probe\] service signed-in ' "$APP_LOG")
whoami=$(grep -o '{"cookie":"[^"]*","method":"GET","target":"/api/whoami"}' <<<"$service")
[[ "$whoami" == *"lj_session=$token"* ]] ||
  fail "the page's own request to the service did not carry the HttpOnly sign-in cookie: $service"

wait_for_log '^\[probe\] cookies signed-out ' 20 >/dev/null
grep -qxF '[JS] signed out cookie=' "$APP_LOG" || fail "readable cookies of the service host stayed: $(grep '^\[JS\] signed out' "$APP_LOG")"
signed_out=$(grep -m1 '^\[probe\] cookies signed-out ' "$APP_LOG")
[[ "$signed_out" == *'"domain":"127.0.0.1"'* ]] && fail "cookies of the service host stayed after sign-out: $signed_out"
[[ "$signed_out" == *'"domain":"127.0.0.11"'* && "$signed_out" == *'"domain":".other.example"'* ]] ||
  fail "sign-out took cookies of other hosts: $signed_out"
line=$(wait_for_log '^\[JS\] cookies cleared: ' 30)
[[ "$line" == '[JS] cookies cleared: failed=[] user=null' ]] || fail "the client was still signed in after the clear: $line"
wait_for_log '^\[probe\] jar cookies-cleared ' 20 >/dev/null
jar=$(grep -m1 '^\[probe\] jar cookies-cleared ' "$APP_LOG")
[[ "$jar" == *lj_session* ]] && fail "the sign-in cookie stayed in the client's jar: $jar"
grep -q '^\[JS\] error' "$APP_LOG" && fail "the page reported an error"
echo "sign-in cookies mirrored before the reply, cleared on sign-out and with 网页登录信息, look-alike hosts kept"

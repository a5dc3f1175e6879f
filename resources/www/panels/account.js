// The console's account panel: the service address, the sign-in state, sign in / register /
// sign out against whatever service is configured, and the shelf. Findings also go to the
// shell's log through "jlog" (never the password), where the end-to-end tests read them.
import { bridge, button, el, logger } from "../shared.js";
import { checksDone } from "../console.js";

const jlog = logger("account panel");

function buildPanel(account) {
  const style = el("style", {},
    "#account-panel .row{display:flex;gap:8px;align-items:center;margin:6px 0;flex-wrap:wrap}" +
    "#account-panel label{min-width:6em;color:#9a9a9a}" +
    "#account-panel input{flex:1;min-width:10em;background:#1e1f22;color:#dcdcdc;border:1px solid #3a3c42;border-radius:6px;padding:5px 8px}" +
    "#account-panel button{background:#3a3c42;color:#dcdcdc;border:0;border-radius:6px;padding:6px 12px;cursor:pointer}" +
    "#account-panel button:hover{background:#4a4d55}" +
    "#account-panel .status{margin:8px 0}#account-panel ul{margin:4px 0;padding-left:1.4em}");
  const server = el("input", { id: "account-server", type: "url", spellcheck: false });
  const name = el("input", { id: "account-name", placeholder: "用户名或邮箱", autocomplete: "username" });
  const pass = el("input", { id: "account-pass", type: "password", placeholder: "密码", autocomplete: "current-password" });
  const email = el("input", { id: "account-email", type: "email", placeholder: "邮箱（注册时填写）" });
  const status = el("p", { id: "account-status", className: "status" }, "…");
  const shelf = el("ul", { id: "account-shelf" });
  const row = (...children) => el("div", { className: "row" }, ...children);
  const label = (field, text) => el("label", { htmlFor: field }, text);

  function showStatus(text, good) {
    status.textContent = text;
    status.className = "status " + (good ? "ok" : "warn");
    jlog("status " + text);
  }
  function showUser(result) {
    const user = result && result.user;
    if (user) showStatus("已登录：" + (user.name || user.email || JSON.stringify(user)), true);
    else showStatus("未登录", false);
    return user;
  }
  function failed(what) {
    return (e) => showStatus(what + "失败：" + (e && e.message), false);
  }
  function listShelf() {
    return account.shelf().then((result) => {
      const items = (result && (result.items || result.shelf)) || [];
      shelf.replaceChildren(...items.map((item) => el("li", {}, item.title || item.name || item.id || JSON.stringify(item))));
      if (!items.length) shelf.replaceChildren(el("li", {}, "（书架是空的）"));
      jlog("shelf " + items.length);
    }, (e) => {
      shelf.replaceChildren(el("li", {}, "书架读取失败：" + (e && e.message)));
      jlog("shelf failed " + (e && e.message));
    });
  }
  function refresh() {
    return account.status().then((result) => {
      if (showUser(result)) return listShelf();
      shelf.replaceChildren();
    }, failed("查询状态"));
  }
  function signedIn(result) {
    pass.value = "";
    showUser(result);
    return listShelf();
  }
  function showServer(now) {
    server.value = now;
    jlog("server " + now);
    return refresh();
  }

  const panel = el("section", { id: "account-panel", className: "card" },
    style,
    el("h2", {}, "澜庭百科账号"),
    row(label("account-server", "服务地址"), server,
      button("保存", () => account.server.set(server.value).then(showServer), { id: "account-server-save" })),
    status,
    row(label("account-name", "账号"), name),
    row(label("account-pass", "密码"), pass),
    row(label("account-email", "邮箱"), email),
    row(
      button("登录", () => account.login(name.value, pass.value).then(signedIn, failed("登录")), { id: "account-login" }),
      button("注册", () => account.register(name.value, pass.value, email.value).then(signedIn, failed("注册")),
        { id: "account-register" }),
      button("退出登录", () => {
        account.logout().then(() => showStatus("已退出登录", false), failed("退出登录"))
          .then(() => shelf.replaceChildren());
      }, { id: "account-logout" }),
      button("刷新", refresh, { id: "account-refresh" })),
    el("h2", {}, "书架"),
    shelf);
  const checks = document.getElementById("checks");
  document.body.insertBefore(panel, checks.closest(".card"));
  return function start() {
    return account.server.get().then(showServer);
  };
}

if (bridge && bridge.account) {
  const start = buildPanel(bridge.account);
  // The console's own checks count every reply while they run.
  checksDone.then(start);
}

// The console's account panel: the service address, the sign-in state, sign in / register /
// sign out against whatever service is configured, and the shelf. Findings also go to the
// shell's log through "jlog" (never the password), where the end-to-end tests read them.
(function () {
  "use strict";
  if (!window.NativeBridge || !NativeBridge.account) return;
  var account = NativeBridge.account;

  function jlog(msg) {
    try {
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: "account panel: " + msg } }));
    } catch (e) { /* no shell */ }
  }
  function el(tag, attrs, children) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    (children || []).forEach(function (c) { node.append(c); });
    return node;
  }

  var style = el("style", {}, [
    "#account-panel .row{display:flex;gap:8px;align-items:center;margin:6px 0;flex-wrap:wrap}" +
    "#account-panel label{min-width:6em;color:#9a9a9a}" +
    "#account-panel input{flex:1;min-width:10em;background:#1e1f22;color:#dcdcdc;border:1px solid #3a3c42;border-radius:6px;padding:5px 8px}" +
    "#account-panel button{background:#3a3c42;color:#dcdcdc;border:0;border-radius:6px;padding:6px 12px;cursor:pointer}" +
    "#account-panel button:hover{background:#4a4d55}" +
    "#account-panel .status{margin:8px 0}#account-panel ul{margin:4px 0;padding-left:1.4em}"
  ]);
  var server = el("input", { id: "account-server", type: "url", spellcheck: "false" });
  var name = el("input", { id: "account-name", placeholder: "用户名或邮箱", autocomplete: "username" });
  var pass = el("input", { id: "account-pass", type: "password", placeholder: "密码", autocomplete: "current-password" });
  var email = el("input", { id: "account-email", type: "email", placeholder: "邮箱（注册时填写）" });
  var status = el("p", { id: "account-status", class: "status" }, ["…"]);
  var shelf = el("ul", { id: "account-shelf" });
  function button(id, text, action) {
    var b = el("button", { id: id, type: "button" }, [text]);
    b.addEventListener("click", action);
    return b;
  }

  function showStatus(text, good) {
    status.textContent = text;
    status.className = "status " + (good ? "ok" : "warn");
    jlog("status " + text);
  }
  function showUser(result) {
    var user = result && result.user;
    if (user) showStatus("已登录：" + (user.name || user.email || JSON.stringify(user)), true);
    else showStatus("未登录", false);
    return user;
  }
  function failed(what) {
    return function (e) { showStatus(what + "失败：" + (e && e.message), false); };
  }
  function listShelf() {
    return account.shelf().then(function (result) {
      var items = (result && (result.items || result.shelf)) || [];
      shelf.replaceChildren.apply(shelf, items.map(function (item) {
        return el("li", {}, [item.title || item.name || item.id || JSON.stringify(item)]);
      }));
      if (!items.length) shelf.replaceChildren(el("li", {}, ["（书架是空的）"]));
      jlog("shelf " + items.length);
    }, function (e) {
      shelf.replaceChildren(el("li", {}, ["书架读取失败：" + (e && e.message)]));
      jlog("shelf failed " + (e && e.message));
    });
  }
  function refresh() {
    return account.status().then(function (result) {
      if (showUser(result)) return listShelf();
      shelf.replaceChildren();
    }, failed("查询状态"));
  }

  var panel = el("section", { id: "account-panel", class: "card" }, [
    style,
    el("h2", {}, ["澜庭百科账号"]),
    el("div", { class: "row" }, [el("label", { for: "account-server" }, ["服务地址"]), server,
      button("account-server-save", "保存", function () {
        account.server.set(server.value).then(function (now) {
          server.value = now;
          jlog("server " + now);
          return refresh();
        });
      })]),
    status,
    el("div", { class: "row" }, [el("label", { for: "account-name" }, ["账号"]), name]),
    el("div", { class: "row" }, [el("label", { for: "account-pass" }, ["密码"]), pass]),
    el("div", { class: "row" }, [el("label", { for: "account-email" }, ["邮箱"]), email]),
    el("div", { class: "row" }, [
      button("account-login", "登录", function () {
        account.login(name.value, pass.value).then(function (r) { pass.value = ""; showUser(r); return listShelf(); }, failed("登录"));
      }),
      button("account-register", "注册", function () {
        account.register(name.value, pass.value, email.value).then(function (r) { pass.value = ""; showUser(r); return listShelf(); }, failed("注册"));
      }),
      button("account-logout", "退出登录", function () {
        account.logout().then(function () { showStatus("已退出登录", false); }, failed("退出登录"))
          .then(function () { shelf.replaceChildren(); });
      }),
      button("account-refresh", "刷新", refresh),
    ]),
    el("h2", {}, ["书架"]),
    shelf,
  ]);
  var checks = document.getElementById("checks");
  var anchor = checks && checks.closest(".card");
  document.body.insertBefore(panel, anchor || null);

  function start() {
    account.server.get().then(function (now) {
      server.value = now;
      jlog("server " + now);
      return refresh();
    });
  }
  // The console's own checks count every reply while they run.
  if (checks && !window.__kivConsoleDone) window.addEventListener("kiv-console-done", start, { once: true });
  else start();
})();

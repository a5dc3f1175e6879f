// The sample kernel's packs panel: the cloud listing, install from the cloud, from an address or
// from a picked zip with a progress bar, cancel, resume and remove. What it does also goes to the
// shell's log as "packs: …" lines, where the end-to-end tests read it.
(function () {
  "use strict";
  if (!window.__KIV_ASSETS) return;
  var A = window.__KIV_ASSETS;

  function jlog(msg) {
    try {
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: "packs: " + msg } }));
    } catch (e) { /* no shell */ }
  }
  function el(tag, attrs, children) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === "text") node.textContent = attrs[k];
      else node.setAttribute(k, attrs[k]);
    });
    (children || []).forEach(function (c) { node.appendChild(c); });
    return node;
  }
  function megabytes(bytes) { return (bytes / 1048576).toFixed(1) + " MB"; }

  var card = el("section", { "class": "card", id: "packs-panel" });
  card.appendChild(el("h2", { text: "扩展包 · 云端、安装与进度" }));
  var server = el("input", { id: "packs-server", size: "44", placeholder: "清单地址 http(s)://…/api/manifest" });
  var code = el("input", { id: "packs-code", type: "password", size: "14", placeholder: "口令（留空不变）" });
  var save = el("button", { id: "packs-save", text: "保存服务器" });
  var refresh = el("button", { id: "packs-refresh", text: "刷新清单" });
  var status = el("p", { id: "packs-status", "class": "subtitle", text: "…" });
  var table = el("div", { id: "packs-rows", "class": "packs" });
  card.appendChild(el("p", {}, [server, code, save, refresh]));
  card.appendChild(status);
  card.appendChild(table);
  // Right below the header: the panel is what a developer works with here.
  document.body.insertBefore(card, document.querySelector("header").nextSibling);

  var progress = {};  // pack id -> { bar, text }
  var packs = [];     // what the last listing showed, one entry per known pack

  A.onProgress = function (pack, fraction, bytes, bytesPerSecond) {
    var p = progress[pack];
    if (p) {
      p.bar.value = fraction;
      p.text.textContent = (fraction > 0 ? Math.round(fraction * 100) + "% · " : "") + megabytes(bytes) +
        (bytesPerSecond > 0 ? " · " + megabytes(bytesPerSecond) + "/s" : "");
    }
    jlog("progress " + pack + " " + fraction + " " + bytes);
  };

  function settle(what, pack, promise) {
    jlog("call " + what + " " + pack);
    return promise.then(function (value) {
      jlog("reply " + what + " ok " + JSON.stringify(value));
      if (progress[pack]) progress[pack].text.textContent = "完成：" + JSON.stringify(value.dirs || value.removed || []);
      return load();
    }, function (error) {
      var text = (error && error.message) || String(error);
      jlog("reply " + what + " not-ok " + text);
      if (progress[pack]) progress[pack].text.textContent = text;
    });
  }

  var actions = {
    cloud: function (id) { return settle("cloudInstall", id, A.cloudInstall(id)); },
    address: function (id) {
      var input = document.getElementById("packs-url-" + id);
      if (input) A.setUrl(id, input.value);
      return settle("install", id, A.install(id, input ? input.value : ""));
    },
    pick: function (id) { return settle("pick", id, A.pick(id)); },
    cancel: function () { jlog("call cancel"); A.cancel(); },
    remove: function (id) { return settle("remove", id, A.remove(id)); },
  };
  window.KivPacksPanel = { actions: actions, reload: function () { return load(true); } };

  function row(pack, cloudRow) {
    var bar = el("progress", { max: "1", value: "0", id: "packs-progress-" + pack.id });
    var text = el("span", { "class": "subtitle", id: "packs-progress-text-" + pack.id });
    progress[pack.id] = { bar: bar, text: text };
    var url = el("input", { id: "packs-url-" + pack.id, size: "36", placeholder: "下载地址 http(s)://…zip" });
    url.value = pack.url || "";
    function button(act, label) {
      var b = el("button", { "data-act": act, "data-pack": pack.id, text: label });
      b.addEventListener("click", function () { actions[act](pack.id); });
      return b;
    }
    var state = cloudRow ? cloudRow.status : (pack.installed ? "installed" : "absent");
    var cloudButton = button("cloud", state === "outdated" ? "更新" : "云端安装");
    cloudButton.disabled = !cloudRow;  // the server does not offer this pack
    var version = cloudRow && cloudRow.version ? "云端 " + cloudRow.version : "";
    var local = pack.localVersion ? "本地 " + pack.localVersion : "";
    return el("div", { id: "packs-row-" + pack.id, "class": "pack-row" }, [
      el("div", {}, [el("strong", { text: pack.name }),
        el("span", { "class": state === "absent" ? "warn" : "ok", text: " " + state + " " }),
        el("span", { "class": "subtitle", text: [pack.size, version, local, pack.used || ""].filter(Boolean).join(" · ") })]),
      el("div", { "class": "pack-controls" }, [cloudButton, url,
        button("address", "从地址安装"), button("pick", "选择 zip"), button("cancel", "取消"), button("address", "继续"),
        button("remove", "删除")]),
      el("div", { "class": "pack-progress" }, [bar, text]),
    ]);
  }

  function load(force) {
    return Promise.all([A.list(), A.cloud(!!force)]).then(function (both) {
      var listing = both[0], cloud = both[1];
      packs = listing.packs;
      if (document.activeElement !== server) server.value = cloud.server;
      status.textContent = (cloud.error ? "清单：" + cloud.error + (cloud.offline ? "（离线，显示缓存）" : "") : "清单已更新 " + cloud.updated) +
        (cloud.hasCode ? " · 口令 " + cloud.codeHint : " · 未设口令") + " · 目录 " + listing.root;
      table.textContent = "";
      packs.forEach(function (pack) {
        var cloudRow = cloud.rows.filter(function (r) { return r.id === pack.id; })[0];
        table.appendChild(row(pack, cloudRow));
      });
      jlog("listed " + packs.map(function (p) { return p.id + "=" + (p.installed ? "installed" : "absent"); }).join(",") +
        " cloud=" + cloud.rows.map(function (r) { return r.id + ":" + r.status; }).join(",") +
        (cloud.error ? " error=" + cloud.error : ""));
    });
  }

  save.addEventListener("click", function () {
    A.setServer(server.value, code.value).then(function (answer) {
      code.value = "";
      jlog("server " + answer.server + " hasCode=" + answer.hasCode);
      return load(true);
    });
  });
  refresh.addEventListener("click", function () { load(true); });
  load(false).then(function () { jlog("ready"); });
})();

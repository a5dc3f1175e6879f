// The sample kernel's packs panel: the cloud listing, install from the cloud, from an address or
// from a picked zip with a progress bar, cancel, resume and remove. What it does also goes to the
// shell's log as "packs: …" lines, where the end-to-end tests read it.
import { button, el, logger } from "../shared.js";

const jlog = logger("packs");
const A = window.__KIV_ASSETS;

function megabytes(bytes) { return (bytes / 1048576).toFixed(1) + " MB"; }

function buildPanel() {
  const server = el("input", { id: "packs-server", size: 44, placeholder: "清单地址 http(s)://…/api/manifest" });
  const code = el("input", { id: "packs-code", type: "password", size: 14, placeholder: "口令（留空不变）" });
  const status = el("p", { id: "packs-status", className: "subtitle" }, "…");
  const table = el("div", { id: "packs-rows", className: "packs" });
  const progress = {};  // pack id -> { bar, text }

  A.onProgress = (pack, fraction, bytes, bytesPerSecond) => {
    const p = progress[pack];
    if (p) {
      p.bar.value = fraction;
      p.text.textContent = (fraction > 0 ? Math.round(fraction * 100) + "% · " : "") + megabytes(bytes) +
        (bytesPerSecond > 0 ? " · " + megabytes(bytesPerSecond) + "/s" : "");
    }
    jlog("progress " + pack + " " + fraction + " " + bytes);
  };

  function settle(what, pack, promise) {
    jlog("call " + what + " " + pack);
    return promise.then((value) => {
      jlog("reply " + what + " ok " + JSON.stringify(value));
      if (progress[pack]) progress[pack].text.textContent = "完成：" + JSON.stringify(value.dirs || value.removed || []);
      return load();
    }, (error) => {
      const text = (error && error.message) || String(error);
      jlog("reply " + what + " not-ok " + text);
      if (progress[pack]) progress[pack].text.textContent = text;
    });
  }

  const actions = {
    cloud: (id) => settle("cloudInstall", id, A.cloudInstall(id)),
    address: (id) => {
      const input = document.getElementById("packs-url-" + id);
      if (input) A.setUrl(id, input.value);
      return settle("install", id, A.install(id, input ? input.value : ""));
    },
    pick: (id) => settle("pick", id, A.pick(id)),
    cancel: () => { jlog("call cancel"); A.cancel(); },
    remove: (id) => settle("remove", id, A.remove(id)),
  };
  window.KivPacksPanel = { actions, reload: () => load(true) };

  function row(pack, cloudRow) {
    const bar = el("progress", { max: 1, value: 0, id: "packs-progress-" + pack.id });
    const text = el("span", { className: "subtitle", id: "packs-progress-text-" + pack.id });
    progress[pack.id] = { bar, text };
    const url = el("input", { id: "packs-url-" + pack.id, size: 36, placeholder: "下载地址 http(s)://…zip", value: pack.url || "" });
    const act = (name, label) => button(label, () => actions[name](pack.id), { dataset: { act: name, pack: pack.id } });
    const state = cloudRow ? cloudRow.status : (pack.installed ? "installed" : "absent");
    const cloudButton = act("cloud", state === "outdated" ? "更新" : "云端安装");
    cloudButton.disabled = !cloudRow;  // the server does not offer this pack
    const version = cloudRow && cloudRow.version ? "云端 " + cloudRow.version : "";
    const local = pack.localVersion ? "本地 " + pack.localVersion : "";
    return el("div", { id: "packs-row-" + pack.id, className: "pack-row" },
      el("div", {}, el("strong", {}, pack.name),
        el("span", { className: state === "absent" ? "warn" : "ok" }, " " + state + " "),
        el("span", { className: "subtitle" }, [pack.size, version, local, pack.used || ""].filter(Boolean).join(" · "))),
      el("div", { className: "pack-controls" }, cloudButton, url,
        act("address", "从地址安装"), act("pick", "选择 zip"), act("cancel", "取消"), act("address", "继续"),
        act("remove", "删除")),
      el("div", { className: "pack-progress" }, bar, text));
  }

  function load(force) {
    return Promise.all([A.list(), A.cloud(!!force)]).then(([listing, cloud]) => {
      const packs = listing.packs;
      if (document.activeElement !== server) server.value = cloud.server;
      status.textContent = (cloud.error ? "清单：" + cloud.error + (cloud.offline ? "（离线，显示缓存）" : "") : "清单已更新 " + cloud.updated) +
        (cloud.hasCode ? " · 口令 " + cloud.codeHint : " · 未设口令") + " · 目录 " + listing.root;
      table.replaceChildren(...packs.map((pack) => row(pack, cloud.rows.find((r) => r.id === pack.id))));
      jlog("listed " + packs.map((p) => p.id + "=" + (p.installed ? "installed" : "absent")).join(",") +
        " cloud=" + cloud.rows.map((r) => r.id + ":" + r.status).join(",") +
        (cloud.error ? " error=" + cloud.error : ""));
    });
  }

  function saveServer() {
    A.setServer(server.value, code.value).then((answer) => {
      code.value = "";
      jlog("server " + answer.server + " hasCode=" + answer.hasCode);
      return load(true);
    });
  }

  const card = el("section", { className: "card", id: "packs-panel" },
    el("h2", {}, "扩展包 · 云端、安装与进度"),
    el("p", {}, server, code, button("保存服务器", saveServer, { id: "packs-save" }),
      button("刷新清单", () => load(true), { id: "packs-refresh" })),
    status,
    table);
  // Right below the header: the panel is what a developer works with here.
  document.body.insertBefore(card, document.querySelector("header").nextSibling);
  load(false).then(() => jlog("ready"));
}

if (A) buildPanel();

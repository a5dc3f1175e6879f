// Settings: each section shows one shell service and appears only when the shell answers for
// it (a method the shell lacks is refused with "未知方法"), so the page never offers what is
// not there: the download folder, disk use with clearing, extension packs, local models and the
// account.
import { bridge, button, el, jlog, onNative } from "../shared.js";
import { MIRROR_KEY } from "./lookup_view.js";

const $ = (id) => document.getElementById(id);

function section(title, ...body) {
  return el("section", { className: "settings-section" }, el("h3", { textContent: title }), ...body);
}

function sizeText(bytes) {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = Number(bytes) || 0;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${unit ? value.toFixed(1) : value} ${units[unit]}`;
}

export class SettingsView {
  #toast;
  #selectedText;

  // selectedText(): the text the reader has selected in the open book, for the model chat.
  constructor({ toast, selectedText }) {
    this.#toast = toast;
    this.#selectedText = selectedText;
    onNative("onPathPicked", (kind, path) => {
      if (kind === "dlDir" && path) this.#setDownloadFolder(path);
    });
    if (globalThis.__KIV_ASSETS) {
      globalThis.__KIV_ASSETS.onProgress = (pack, fraction) => {
        const bar = document.querySelector(`[data-pack-progress="${CSS.escape(String(pack))}"]`);
        if (bar) bar.value = Number(fraction) || 0;
      };
    }
  }

  // focus: the section to bring into view ("packs").
  async show({ focus = "" } = {}) {
    const root = $("settings-list");
    root.replaceChildren(el("p", { className: "hint", textContent: "正在读取…" }));
    const sections = await Promise.all([
      this.#downloadFolder(), this.#lookup(), this.#storage(), this.#packs(), this.#models(), this.#account(),
    ].map((p) => p.catch((e) => {
      jlog(`settings: section failed ${e?.message ?? e}`);
      return null;
    })));
    root.replaceChildren(...sections.filter(Boolean));
    jlog(`settings: ${[...root.querySelectorAll("h3")].map((h) => h.textContent).join(",")}`);
    const focused = focus ? root.querySelector(`[data-section="${CSS.escape(focus)}"]`) : null;
    if (focused) {
      focused.classList.add("focused");
      focused.scrollIntoView({ block: "start" });
      jlog(`settings: showing ${focus}`);
    }
  }

  // A call the shell may not offer: null when it answers that it has no such method.
  static async #offered(call) {
    if (!bridge) return null;
    try {
      return { value: await call() };
    } catch (e) {
      if (String(e?.message).startsWith("未知方法")) return null;
      throw e;
    }
  }

  async #downloadFolder() {
    const answer = await SettingsView.#offered(() => bridge.browserDir.get());
    if (!answer) return null;
    const path = el("code", { id: "download-folder", textContent: String(answer.value) });
    return section("下载文件夹",
      el("p", { className: "hint", textContent: "内置浏览器下载的文件存放在这里。" }), path,
      el("div", { className: "settings-actions" },
        button("更改…", () => bridge.pickPath("dlDir")),
        button("恢复默认", () => this.#setDownloadFolder(""))));
  }

  // Look-up reaches Wiktionary and Wikipedia through the shell's proxy, or through a mirror that
  // serves them under /<site host>/ for readers who cannot reach them directly.
  async #lookup() {
    if (typeof globalThis.__KIV_NET?.proxy !== "string") return null;
    const address = el("input", { type: "text", id: "lookup-mirror", size: 40, placeholder: "留空则直接访问维基",
      value: localStorage.getItem(MIRROR_KEY) ?? "" });
    const save = () => {
      const value = address.value.trim();
      if (value && !/^https?:\/\/[^\s]+$/i.test(value)) {
        this.#toast("镜像地址应以 http:// 或 https:// 开头");
        return;
      }
      if (value) localStorage.setItem(MIRROR_KEY, value);
      else localStorage.removeItem(MIRROR_KEY);
      this.#toast(value ? "查词镜像已保存" : "查词将直接访问维基");
      jlog(`settings: lookup mirror ${value || "none"}`);
    };
    return section("查词",
      el("p", { className: "hint", textContent: "选中文字后点“查词”，从维基词典和维基百科（中文、英文）取得释义。可以填写一个按 /站点域名/ 转发的镜像地址。" }),
      el("div", { className: "settings-actions" }, el("span", { textContent: "镜像地址" }), address, button("保存", save)));
  }

  async #setDownloadFolder(path) {
    try {
      const now = await bridge.browserDir.set(path);
      const shown = $("download-folder");
      if (shown) shown.textContent = String(now);
      jlog(`settings: download folder ${now}`);
    } catch (e) {
      this.#toast(`下载文件夹没有更改：${e.message}`);
    }
  }

  async #storage() {
    const answer = await SettingsView.#offered(() => bridge.storage.stats());
    if (!answer?.value?.items) return null;
    const stats = answer.value;
    const rows = stats.items.map((item) => {
      const box = el("input", { type: "checkbox", value: item.id, disabled: !item.clearable });
      return el("label", { className: `storage-row${item.risk === "danger" ? " danger" : ""}` }, box,
        el("span", { className: "storage-name", textContent: item.name }),
        el("span", { className: "storage-size", textContent: sizeText(item.bytes) }),
        el("span", { className: "hint", textContent: item.hint }));
    });
    const clear = button("清理所选", async () => {
      const ids = rows.map((r) => r.querySelector("input")).filter((b) => b.checked).map((b) => b.value);
      if (!ids.length || !confirm("清理所选的数据？")) return;
      try {
        await bridge.storage.clear(ids);
        jlog(`settings: cleared ${ids.join(",")}`);
      } catch (e) {
        this.#toast(`清理失败：${e.message}`);
      }
      this.show();
    });
    return section("存储空间", el("p", { textContent: `共 ${sizeText(stats.total)}` }), ...rows,
      el("div", { className: "settings-actions" }, clear));
  }

  async #packs() {
    const assets = globalThis.__KIV_ASSETS;
    const answer = assets ? await SettingsView.#offered(() => assets.list()) : null;
    if (!answer?.value?.packs) return null;
    const rows = answer.value.packs.map((pack) => {
      const state = pack.installed ? `已安装${pack.localVersion ? ` ${pack.localVersion}` : ""}${pack.used ? ` · ${pack.used}` : ""}` : "未安装";
      return el("div", { className: "pack-row" },
        el("div", {}, el("strong", { textContent: pack.name }), el("span", { className: "hint", textContent: ` ${state}` })),
        el("div", { className: "hint", textContent: pack.desc }),
        el("div", { className: "settings-actions" },
          button("从 zip 安装…", () => this.#packCall(() => assets.pick(pack.id), `已安装 ${pack.name}`)),
          pack.installed ? button("移除", () => confirm(`移除「${pack.name}」？`) && this.#packCall(() => assets.remove(pack.id), `已移除 ${pack.name}`)) : null));
    });
    const cloud = await SettingsView.#offered(() => assets.cloud(false)).catch(() => null);
    const cloudRows = (cloud?.value?.rows ?? []).map((row) => {
      const progress = el("progress", { max: 1, value: 0 });
      progress.dataset.packProgress = row.id;
      return el("div", { className: "pack-row" },
        el("div", {}, el("strong", { textContent: `${row.name} ${row.version ?? ""}` }),
          el("span", { className: "hint", textContent: ` ${row.sizeText ?? ""} ${row.status === "installed" ? "已是最新" : ""}` })),
        row.status === "installed" ? null : el("div", { className: "settings-actions" },
          button(row.status === "outdated" ? "更新" : "下载安装", () => this.#packCall(() => assets.cloudInstall(row.id), `已安装 ${row.name}`)),
          progress, button("取消", () => assets.cancel())));
    });
    const packs = section("扩展资源", ...rows,
      cloudRows.length ? el("h4", { textContent: "云端扩展包" }) : null, ...cloudRows,
      el("div", { className: "settings-actions" }, button("打开扩展包文件夹", () => assets.reveal())));
    packs.dataset.section = "packs";
    return packs;
  }

  async #packCall(call, done) {
    try {
      await call();
      this.#toast(done);
    } catch (e) {
      if (e.message !== "已取消") this.#toast(e.message);
    }
    this.show();
  }

  async #models() {
    const llm = globalThis.__KIV_LLM;
    if (!llm) return null;
    const status = await llm.status().catch(() => null);
    const models = llm.models.filter((m) => m.kind !== "embed");
    const select = el("select", {}, ...models.map((m) => new Option(m.name ?? m.id, m.id)));
    const state = el("p", { className: "hint", textContent: status?.running ? "模型正在运行" : "模型未启动" });
    const question = el("textarea", { rows: 3, placeholder: "问一个关于所选文字的问题" });
    const reply = el("p", { className: "model-reply" });
    let server = null;
    const start = button("启动", async () => {
      state.textContent = "正在启动…";
      try {
        server = await llm.start(select.value);
        state.textContent = `已启动：${server.model}`;
      } catch (e) {
        state.textContent = `启动失败：${e.message}`;
      }
    });
    const ask = button("提问", async () => {
      if (!server) {
        this.#toast("请先启动模型");
        return;
      }
      const selected = this.#selectedText();
      reply.textContent = "…";
      try {
        const answer = await fetch(`${server.base}/chat/completions`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({
            model: server.model, max_tokens: 300,
            messages: [{ role: "user", content: selected ? `${question.value}\n\n「${selected}」` : question.value }],
          }),
        });
        const data = await answer.json();
        reply.textContent = String(data?.choices?.[0]?.message?.content ?? `（没有回答：${answer.status}）`);
      } catch (e) {
        reply.textContent = `提问失败：${e.message}`;
      }
    });
    return section("本地模型", state, el("div", { className: "settings-actions" }, select, start,
      button("停止", () => {
        llm.stop();
        server = null;
        state.textContent = "模型未启动";
      })), question, el("div", { className: "settings-actions" }, ask), reply);
  }

  async #account() {
    const server = await SettingsView.#offered(() => bridge.account.server.get());
    if (!server) return null;
    const address = el("input", { type: "text", value: String(server.value ?? "") });
    const me = await bridge.account.status().catch((e) => ({ error: e.message }));
    const user = me?.user;
    const who = el("p", {
      textContent: user ? `已登录：${user.name ?? user.username ?? user.email ?? ""}` : me?.error ? `未登录（${me.error}）` : "未登录",
    });
    const name = el("input", { type: "text", placeholder: "用户名或邮箱" });
    const pass = el("input", { type: "password", placeholder: "密码" });
    const run = async (call, done) => {
      try {
        await call();
        this.#toast(done);
      } catch (e) {
        this.#toast(e.message);
      }
      this.show();
    };
    return section("账号",
      el("div", { className: "settings-actions" }, el("span", { textContent: "服务器" }), address,
        button("保存", () => run(() => bridge.account.server.set(address.value.trim()), "服务器地址已保存"))),
      who,
      el("div", { className: "settings-actions" }, name, pass,
        button("登录", () => run(() => bridge.account.login(name.value, pass.value), "已登录")),
        button("退出登录", () => run(() => bridge.account.logout(), "已退出登录"))));
  }
}

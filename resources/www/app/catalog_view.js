// The catalogue view: saved OPDS catalogues, their feeds page by page, search, and downloads
// into the library. Every request goes through the shell's fetch proxy; what it answers on a
// failure (its 502 texts, or a site's own status) is shown as it comes.
import { jlog } from "../shared.js";
import {
  downloadName, finalAddress, normalizeCatalogAddress, parseCatalogs, parseFeed, proxied, searchAddress,
} from "./catalog.js";

const $ = (id) => document.getElementById(id);
const CATALOGS_KEY = "reader.catalogs";

export function catalogsAvailable() {
  return typeof globalThis.__KIV_NET?.proxy === "string";
}

class ProxyError extends Error {}

async function throughProxy(url) {
  const answer = await fetch(proxied(globalThis.__KIV_NET.proxy, url));
  if (!answer.ok) {
    const text = (await answer.text().catch(() => "")).trim();
    throw new ProxyError(answer.status === 502 && text ? text : `${answer.status} ${answer.statusText}${text ? `：${text.slice(0, 200)}` : ""}`);
  }
  return { answer, finalURL: finalAddress(answer.headers.get("X-Kiv-Final-Url"), url) };
}

async function loadText(url) {
  const { answer } = await throughProxy(url);
  return answer.text();
}

export class CatalogView {
  #stack = [];
  #feed = null;
  // The search a catalogue offers stays at hand on its pages that do not repeat it.
  #searchOffer = null;
  #onDownload;
  #toast;

  // onDownload(name, blob): hands a downloaded book to the library; resolves with its title.
  constructor({ onDownload, toast }) {
    this.#onDownload = onDownload;
    this.#toast = toast;
    $("catalog-add").addEventListener("submit", (e) => {
      e.preventDefault();
      this.#add($("catalog-address").value);
    });
    $("catalog-search").addEventListener("submit", (e) => {
      e.preventDefault();
      this.#search($("catalog-terms").value.trim());
    });
    $("catalog-next").addEventListener("click", () => this.#feed?.next && this.open(this.#feed.next));
  }

  // Back one feed; false when already at the list of catalogues.
  back() {
    if (!this.#stack.length) return false;
    this.#stack.pop();
    const previous = this.#stack.pop();
    if (previous) this.open(previous);
    else this.showCatalogs();
    return true;
  }

  showCatalogs() {
    this.#stack = [];
    this.#feed = null;
    this.#searchOffer = null;
    $("catalog-title").textContent = "书目";
    $("catalog-add").hidden = false;
    $("catalog-search").hidden = true;
    $("catalog-next").hidden = true;
    this.#status("");
    const list = $("catalog-list");
    list.replaceChildren();
    const catalogs = this.#catalogs();
    if (!catalogs.length) this.#status("还没有书目。输入一个 OPDS 目录的地址添加。");
    for (const c of catalogs) {
      const item = document.createElement("li");
      item.className = "catalog-entry";
      const open = document.createElement("button");
      open.type = "button";
      open.className = "catalog-open";
      open.textContent = c.title;
      open.title = c.url;
      open.addEventListener("click", () => this.open(c.url));
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "quiet-button";
      remove.textContent = "删除";
      remove.addEventListener("click", () => {
        this.#save(this.#catalogs().filter((x) => x.url !== c.url));
        this.showCatalogs();
      });
      item.append(open, remove);
      list.append(item);
    }
  }

  async open(url) {
    this.#stack.push(url);
    $("catalog-add").hidden = true;
    $("catalog-next").hidden = true;
    this.#status("正在载入…");
    $("catalog-list").replaceChildren();
    try {
      const { answer, finalURL } = await throughProxy(url);
      const feed = parseFeed(await answer.text(), finalURL);
      if (this.#stack.at(-1) !== url) return;
      this.#show(feed);
      jlog(`catalog: feed ${feed.title} ${feed.entries.length}`);
    } catch (e) {
      if (this.#stack.at(-1) !== url) return;
      this.#status(e.message);
      jlog(`catalog: failed ${e.message}`);
    }
  }

  #show(feed) {
    this.#feed = feed;
    this.#searchOffer = feed.search ?? this.#searchOffer;
    $("catalog-title").textContent = feed.title || "书目";
    $("catalog-search").hidden = !this.#searchOffer;
    $("catalog-next").hidden = !feed.next;
    this.#status(feed.entries.length ? "" : "这一页没有条目。");
    $("catalog-list").replaceChildren(...feed.entries.map((entry) => this.#entryElement(entry)));
  }

  #entryElement(entry) {
    const item = document.createElement("li");
    item.className = `catalog-entry catalog-${entry.kind}`;
    if (entry.kind === "navigation") {
      const open = document.createElement("button");
      open.type = "button";
      open.className = "catalog-open";
      open.textContent = entry.title;
      open.addEventListener("click", () => this.open(entry.href));
      item.append(open);
      if (entry.summary) item.append(textBlock("catalog-summary", entry.summary));
      return item;
    }
    if (entry.cover) {
      const img = document.createElement("img");
      img.className = "catalog-cover";
      img.loading = "lazy";
      img.alt = "";
      img.src = proxied(globalThis.__KIV_NET.proxy, entry.cover);
      item.append(img);
    }
    const text = document.createElement("div");
    text.className = "catalog-text";
    text.append(textBlock("book-title", entry.title));
    if (entry.author) text.append(textBlock("book-author", entry.author));
    if (entry.summary) text.append(textBlock("catalog-summary", entry.summary));
    const get = document.createElement("button");
    get.type = "button";
    get.className = "catalog-download";
    if (entry.acquisition) {
      get.textContent = `下载（${entry.acquisition.extension.toUpperCase()}）`;
      get.addEventListener("click", () => this.#download(entry, get));
    } else {
      get.textContent = "没有可下载的格式";
      get.disabled = true;
    }
    text.append(get);
    item.append(text);
    return item;
  }

  async #download(entry, button) {
    button.disabled = true;
    button.textContent = "正在下载…";
    try {
      const { answer, finalURL } = await throughProxy(entry.acquisition.href);
      const name = downloadName(entry.title, entry.acquisition, finalURL);
      const title = await this.#onDownload(name, await answer.blob());
      button.textContent = "已在书架上";
      jlog(`catalog: downloaded ${name} as ${title}`);
    } catch (e) {
      button.disabled = false;
      button.textContent = "重试下载";
      this.#toast(`下载失败：${e.message}`);
      jlog(`catalog: download failed ${e.message}`);
    }
  }

  async #search(terms) {
    const search = this.#searchOffer;
    if (!terms || !search) return;
    try {
      const url = await searchAddress(search, terms, { loadText });
      jlog(`catalog: search ${url}`);
      if (url) this.open(url);
    } catch (e) {
      this.#status(e.message);
    }
  }

  async #add(text) {
    const url = normalizeCatalogAddress(text);
    if (!url) {
      this.#toast("请输入以 http:// 或 https:// 开头的目录地址");
      return;
    }
    // The catalogue is kept under its own title when it answers as a feed.
    let title = url;
    try {
      const { answer, finalURL } = await throughProxy(url);
      title = parseFeed(await answer.text(), finalURL).title || url;
    } catch (e) {
      this.#toast(`无法读取这个目录：${e.message}`);
      jlog(`catalog: add failed ${e.message}`);
      return;
    }
    this.#save([...this.#catalogs().filter((c) => c.url !== url), { title, url }]);
    $("catalog-address").value = "";
    jlog(`catalog: added ${title}`);
    this.showCatalogs();
  }

  #catalogs() {
    return parseCatalogs(localStorage.getItem(CATALOGS_KEY));
  }

  #save(list) {
    try {
      localStorage.setItem(CATALOGS_KEY, JSON.stringify(list));
    } catch (e) {
      this.#toast(`书目没有保存：${e.message}`);
    }
  }

  #status(text) {
    $("catalog-status").textContent = text;
    $("catalog-status").hidden = !text;
  }
}

function textBlock(className, text) {
  const el = document.createElement("div");
  el.className = className;
  el.textContent = text;
  return el;
}


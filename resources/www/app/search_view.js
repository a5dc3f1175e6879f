// The search panel of the reader: the hits of the whole book listed with their context and
// chapter as they are found, each outlined on its page, stepped through with Enter and F3.
import { jlog } from "./shell.js";
import { el } from "./dom.js";
import { searchSections } from "./book_search.js";

const $ = (id) => document.getElementById(id);
// foliate-js draws annotations whose value begins with this as search outlines.
const SEARCH_PREFIX = "foliate-search:";

function textNodes(doc) {
  const nodes = [];
  const walker = doc.createTreeWalker(doc.body ?? doc.documentElement, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => {
      if (node.nodeType === Node.TEXT_NODE) return NodeFilter.FILTER_ACCEPT;
      return /^(script|style)$/i.test(node.localName) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
    },
  });
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
  return nodes;
}

export class SearchView {
  #reader;
  #onOpen;
  #hits = [];
  #byIndex = new Map();
  #current = -1;
  #run = null;
  #query = "";

  // reader: the ReaderView; onOpen(): called when the panel opens (other side panels close).
  constructor({ reader, onOpen }) {
    this.#reader = reader;
    this.#onOpen = onOpen;
    $("search-form").addEventListener("submit", (e) => {
      e.preventDefault();
      const query = $("search-input").value.trim();
      if (query && query === this.#query && this.#hits.length) this.step(1);
      else this.search(query);
    });
    $("search-input").addEventListener("keydown", (e) => {
      if (e.key === "Enter" && e.shiftKey) {
        e.preventDefault();
        this.step(-1);
      }
    });
    $("search-prev").addEventListener("click", () => this.step(-1));
    $("search-next").addEventListener("click", () => this.step(1));
    $("search-close").addEventListener("click", () => this.close());
  }

  get isOpen() {
    return !$("search-panel").hidden;
  }

  open() {
    this.#onOpen?.();
    $("search-panel").hidden = false;
    const input = $("search-input");
    input.focus();
    input.select();
    jlog("search: opened");
  }

  close() {
    this.#stop();
    this.#clearOutlines();
    this.#hits = [];
    this.#byIndex.clear();
    this.#current = -1;
    this.#query = "";
    $("search-results").replaceChildren();
    $("search-status").textContent = "";
    $("search-progress").hidden = true;
    $("search-panel").hidden = true;
    this.#reader.view?.deselect?.();
    this.#reader.view?.focus();
    jlog("search: closed");
  }

  // The reader drew a section's page anew: its hits are outlined again.
  sectionShown(index) {
    for (const hit of this.#byIndex.get(index) ?? []) this.#reader.view?.addAnnotation({ value: SEARCH_PREFIX + hit.cfi });
  }

  // The reader opened another book or closed this one.
  reset() {
    if (this.isOpen) this.close();
  }

  async search(query) {
    this.#stop();
    this.#clearOutlines();
    const view = this.#reader.view;
    this.#hits = [];
    this.#byIndex.clear();
    this.#current = -1;
    this.#query = query;
    const list = $("search-results");
    list.replaceChildren();
    if (!view || !query) return;
    const run = new AbortController();
    this.#run = run;
    const sections = view.book.sections;
    const started = performance.now();
    let firstAt = null;
    const progress = $("search-progress");
    progress.hidden = false;
    progress.value = 0;
    $("search-status").textContent = "正在搜索…";
    const textsOf = async (index) => {
      const doc = await sections[index].createDocument?.();
      if (!doc?.body) return null;
      const nodes = textNodes(doc);
      return { texts: nodes.map((n) => n.nodeValue), context: { doc, nodes } };
    };
    let chapterOpen = null;
    for await (const { index, hits, context, progress: done } of searchSections(sections.length, textsOf, query, { signal: run.signal })) {
      if (run.signal.aborted) return;
      progress.value = done;
      if (!hits.length) continue;
      const found = hits.map((hit) => {
        const range = context.doc.createRange();
        range.setStart(context.nodes[hit.startIndex], hit.startOffset);
        range.setEnd(context.nodes[hit.endIndex], hit.endOffset);
        const chapter = view.getProgressOf?.(index, range)?.tocItem?.label?.trim() ?? "";
        return { index, cfi: view.getCFI(index, range), excerpt: hit.excerpt, chapter };
      });
      this.#byIndex.set(index, found);
      for (const hit of found) {
        const number = this.#hits.push(hit) - 1;
        if (hit.chapter !== chapterOpen) {
          chapterOpen = hit.chapter;
          list.append(el("li", { className: "search-chapter", textContent: hit.chapter || `第 ${index + 1} 部分` }));
        }
        list.append(el("li", {},
          el("button", { type: "button", className: "search-hit", onclick: () => this.goToHit(number) },
            hit.excerpt.pre, el("mark", { textContent: hit.excerpt.match }), hit.excerpt.post)));
        view.addAnnotation({ value: SEARCH_PREFIX + hit.cfi });
      }
      if (firstAt === null) {
        firstAt = performance.now() - started;
        jlog(`search: first hit of ${query} after ${Math.round(firstAt)} ms`);
        this.goToHit(0);
      }
      $("search-status").textContent = `已找到 ${this.#hits.length} 处…`;
    }
    if (run.signal.aborted) return;
    this.#run = null;
    progress.hidden = true;
    const total = performance.now() - started;
    this.#showStatus();
    if (!this.#hits.length) $("search-status").textContent = "没有找到";
    jlog(`search: ${query} ${this.#hits.length} hits in ${new Set(this.#hits.map((h) => h.index)).size} sections after ${Math.round(total)} ms`);
  }

  step(direction) {
    if (!this.#hits.length) return;
    const count = this.#hits.length;
    this.goToHit((this.#current + direction + count) % count);
  }

  async goToHit(number) {
    const hit = this.#hits[number];
    const view = this.#reader.view;
    if (!hit || !view) return;
    this.#current = number;
    this.#showStatus();
    for (const [i, button] of [...document.querySelectorAll("#search-results .search-hit")].entries()) {
      button.classList.toggle("current", i === number);
      if (i === number) button.scrollIntoView({ block: "nearest" });
    }
    await this.#reader.jumpTo(hit.cfi, { select: true });
    jlog(`search: at hit ${number + 1}/${this.#hits.length} section=${hit.index} ${hit.excerpt.match}`);
  }

  #showStatus() {
    if (!this.#hits.length) return;
    const at = this.#current >= 0 ? `${this.#current + 1} / ` : "";
    $("search-status").textContent = `${at}${this.#hits.length} 处${this.#run ? "…" : ""}`;
  }

  #stop() {
    this.#run?.abort();
    this.#run = null;
  }

  #clearOutlines() {
    const view = this.#reader.view;
    if (!view) return;
    for (const hit of this.#hits) view.deleteAnnotation({ value: SEARCH_PREFIX + hit.cfi }).catch?.(() => {});
  }
}

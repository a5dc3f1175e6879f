// The search panel of the reader: the hits of the whole book listed with their context and
// chapter as they are found, each outlined on its page, stepped through with Enter and F3.
import { jlog } from "./shell.js";
import { el } from "./dom.js";
import { excerptOf, searchSections } from "./book_search.js";

const $ = (id) => document.getElementById(id);
// foliate-js draws annotations whose value begins with this as search outlines.
const SEARCH_PREFIX = "foliate-search:";
// The list shows this many hits; F3 steps through all of them. A longer list is not read, and
// building it would hold up a search of a common word for seconds.
const LIST_LIMIT = 500;
// The search gives the page back to input and painting this often.
const SLICE_MS = 50;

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

function rangeOf({ doc, nodes }, [startIndex, startOffset, endIndex, endOffset]) {
  const range = doc.createRange();
  range.setStart(nodes[startIndex], startOffset);
  range.setEnd(nodes[endIndex], endOffset);
  return range;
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
  async sectionShown(index) {
    const hits = this.#byIndex.get(index) ?? [];
    if (!hits.length) return;
    await this.#placeHits(index, hits);
    if (this.#byIndex.get(index) !== hits) return;
    for (const hit of hits) this.#reader.view?.addAnnotation({ value: SEARCH_PREFIX + hit.cfi });
  }

  // Works out the CFIs and excerpts of a section's hits that have none yet, from one reading of
  // the section.
  async #placeHits(index, hits) {
    const missing = hits.filter((hit) => !hit.cfi);
    const view = this.#reader.view;
    if (!missing.length || !view) return;
    const doc = await view.book.sections[index].createDocument();
    const context = { doc, nodes: textNodes(doc) };
    const whole = context.nodes.map((n) => n.nodeValue).join("");
    for (const hit of missing) {
      hit.cfi = view.getCFI(index, rangeOf(context, hit.at));
      hit.excerpt = excerptOf(whole, hit.start, hit.end);
    }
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
    let listed = 0;
    let sliceStart = performance.now();
    for await (const { index, hits, whole, context, progress: done } of searchSections(sections.length, textsOf, query, { signal: run.signal })) {
      if (run.signal.aborted) return;
      progress.value = done;
      if (hits.length) {
        const rows = document.createDocumentFragment();
        for (const hit of hits) {
          // A place in the book (its CFI) costs a walk of the document: it is worked out now only
          // for what is shown at once, and for the rest when a hit is jumped to or its section shown.
          const found = { index, at: [hit.startIndex, hit.startOffset, hit.endIndex, hit.endOffset], start: hit.start, end: hit.end, cfi: null };
          const number = this.#hits.push(found) - 1;
          if (!this.#byIndex.has(index)) this.#byIndex.set(index, []);
          this.#byIndex.get(index).push(found);
          if (listed < LIST_LIMIT) {
            const range = rangeOf(context, found.at);
            found.cfi = view.getCFI(index, range);
            found.chapter = view.getProgressOf?.(index, range)?.tocItem?.label?.trim() ?? "";
            found.excerpt = excerptOf(whole, hit.start, hit.end);
          }
          if (listed >= LIST_LIMIT) continue;
          listed += 1;
          if (found.chapter !== chapterOpen) {
            chapterOpen = found.chapter;
            rows.append(el("li", { className: "search-chapter", textContent: found.chapter || `第 ${index + 1} 部分` }));
          }
          rows.append(el("li", {},
            el("button", { type: "button", className: "search-hit", onclick: () => this.goToHit(number) },
              found.excerpt.pre, el("mark", { textContent: found.excerpt.match }), found.excerpt.post)));
        }
        list.append(rows);
        if (firstAt === null) {
          firstAt = performance.now() - started;
          jlog(`search: first hit of ${query} after ${Math.round(firstAt)} ms`);
          this.goToHit(0);
        }
        $("search-status").textContent = `已找到 ${this.#hits.length} 处…`;
      }
      if (performance.now() - sliceStart > SLICE_MS) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        sliceStart = performance.now();
      }
    }
    if (run.signal.aborted) return;
    this.#run = null;
    progress.hidden = true;
    const total = performance.now() - started;
    // The sections on screen get their outlines now; others when they are shown.
    for (const { index } of view.renderer.getContents()) this.sectionShown(index);
    this.#showStatus();
    if (!this.#hits.length) $("search-status").textContent = "没有找到";
    if (this.#hits.length > LIST_LIMIT) list.append(el("li", { className: "search-chapter", textContent: `列出了前 ${LIST_LIMIT} 处；按 F3 可逐一查看全部 ${this.#hits.length} 处` }));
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
    await this.#placeHits(hit.index, this.#byIndex.get(hit.index) ?? [hit]);
    if (this.#hits[number] !== hit) return;
    const buttons = document.querySelectorAll("#search-results .search-hit");
    document.querySelector("#search-results .search-hit.current")?.classList.remove("current");
    buttons[number]?.classList.add("current");
    buttons[number]?.scrollIntoView({ block: "nearest" });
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
    for (const hit of this.#hits) if (hit.cfi) view.deleteAnnotation({ value: SEARCH_PREFIX + hit.cfi }).catch?.(() => {});
  }
}

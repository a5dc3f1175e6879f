// The search panel of the reader: the hits of the whole book listed with their context and
// chapter as they are found, each outlined on its page, stepped through with Enter and F3.
import { el, jlog } from "../shared.js";
import { excerptOf, placeAt, searchSections } from "./book_search.js";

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

// The hits of one search: per section its places (numbers only, as a common word has tens of
// thousands), and the hits made into objects (place in the book, excerpt, chapter) once they
// are listed, reached or outlined.
class Hits {
  #sections = [];
  #byIndex = new Map();
  #made = new Map();
  total = 0;

  add(index, count, places) {
    const entry = { index, count, places, first: this.total };
    this.#sections.push(entry);
    this.#byIndex.set(index, entry);
    this.total += count;
    return entry;
  }

  get sectionCount() {
    return this.#sections.length;
  }

  get(number) {
    if (!(number >= 0 && number < this.total)) return null;
    let hit = this.#made.get(number);
    if (hit) return hit;
    let low = 0;
    let high = this.#sections.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.#sections[middle].first <= number) low = middle;
      else high = middle - 1;
    }
    const entry = this.#sections[low];
    const place = placeAt(entry.places, number - entry.first);
    hit = {
      number, index: entry.index, at: [place.startIndex, place.startOffset, place.endIndex, place.endOffset],
      start: place.start, end: place.end, cfi: null, excerpt: null, chapter: "",
    };
    this.#made.set(number, hit);
    return hit;
  }

  ofSection(index) {
    const entry = this.#byIndex.get(index);
    return entry ? Array.from({ length: entry.count }, (_, k) => this.get(entry.first + k)) : [];
  }

  made() {
    return this.#made.values();
  }
}

export class SearchView {
  #reader;
  #onOpen;
  #hits = new Hits();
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
      if (query && query === this.#query && this.#hits.total) this.step(1);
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
    this.#hits = new Hits();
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
    const table = this.#hits;
    const hits = table.ofSection(index);
    if (!hits.length) return;
    await this.#placeHits(index, hits);
    if (this.#hits !== table) return;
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
    const table = new Hits();
    this.#hits = table;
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
    for await (const { index, count, places, whole, context, progress: done } of searchSections(sections.length, textsOf, query, { signal: run.signal })) {
      if (run.signal.aborted) return;
      progress.value = done;
      if (count) {
        const entry = table.add(index, count, places);
        // A place in the book (its CFI) costs a walk of the document: it is worked out now only
        // for the hits listed, and for the others when one is reached or its section shown.
        const rows = document.createDocumentFragment();
        for (let k = 0; k < count && listed < LIST_LIMIT; k += 1, listed += 1) {
          const found = table.get(entry.first + k);
          const range = rangeOf(context, found.at);
          found.cfi = view.getCFI(index, range);
          found.chapter = view.getProgressOf?.(index, range)?.tocItem?.label?.trim() ?? "";
          found.excerpt = excerptOf(whole, found.start, found.end);
          if (found.chapter !== chapterOpen) {
            chapterOpen = found.chapter;
            rows.append(el("li", { className: "search-chapter", textContent: found.chapter || `第 ${index + 1} 部分` }));
          }
          rows.append(el("li", {},
            el("button", { type: "button", className: "search-hit", onclick: () => this.goToHit(found.number) },
              found.excerpt.pre, el("mark", { textContent: found.excerpt.match }), found.excerpt.post)));
        }
        list.append(rows);
        if (firstAt === null) {
          firstAt = performance.now() - started;
          jlog(`search: first hit of ${query} after ${Math.round(firstAt)} ms`);
          this.goToHit(0);
        }
        $("search-status").textContent = `已找到 ${table.total} 处…`;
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
    if (!table.total) $("search-status").textContent = "没有找到";
    if (table.total > LIST_LIMIT) list.append(el("li", { className: "search-chapter", textContent: `列出了前 ${LIST_LIMIT} 处；按 F3 可逐一查看全部 ${table.total} 处` }));
    jlog(`search: ${query} ${table.total} hits in ${table.sectionCount} sections after ${Math.round(total)} ms`);
  }

  step(direction) {
    if (!this.#hits.total) return;
    const count = this.#hits.total;
    this.goToHit((this.#current + direction + count) % count);
  }

  async goToHit(number) {
    const table = this.#hits;
    const hit = table.get(number);
    const view = this.#reader.view;
    if (!hit || !view) return;
    this.#current = number;
    this.#showStatus();
    await this.#placeHits(hit.index, table.ofSection(hit.index));
    if (this.#hits !== table) return;
    const buttons = document.querySelectorAll("#search-results .search-hit");
    document.querySelector("#search-results .search-hit.current")?.classList.remove("current");
    buttons[number]?.classList.add("current");
    buttons[number]?.scrollIntoView({ block: "nearest" });
    await this.#reader.jumpTo(hit.cfi, { select: true });
    jlog(`search: at hit ${number + 1}/${table.total} section=${hit.index} ${hit.excerpt.match}`);
  }

  #showStatus() {
    if (!this.#hits.total) return;
    const at = this.#current >= 0 ? `${this.#current + 1} / ` : "";
    $("search-status").textContent = `${at}${this.#hits.total} 处${this.#run ? "…" : ""}`;
  }

  #stop() {
    this.#run?.abort();
    this.#run = null;
  }

  #clearOutlines() {
    const view = this.#reader.view;
    if (!view) return;
    for (const hit of this.#hits.made()) if (hit.cfi) view.deleteAnnotation({ value: SEARCH_PREFIX + hit.cfi }).catch?.(() => {});
  }
}

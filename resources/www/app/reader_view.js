// The reader: one book in a paginated foliate-js view, turned by keyboard, wheel and click zones,
// with its table of contents, font size and theme; the position is kept per book.
import "../vendor/foliate-js/view.js";
import { bridge, jlog } from "./shell.js";
import { openBookFile } from "./book_open.js";
import { serveBookThroughFrames, startFrameServer } from "./book_frames.js";
import { bookStyles } from "./reading_prefs.js";
import { HIGHLIGHT_STYLE } from "./read_aloud.js";

const $ = (id) => document.getElementById(id);

// Wheel steps smaller than this add up before a page turns (touchpads send many small ones).
const WHEEL_STEP = 60;
const SAVE_DELAY_MS = 300;

export class ReaderView {
  #view = null;
  #record = null;
  #dropFrames = null;
  #saveTimer = 0;
  #pending = null;
  #wheel = 0;
  #prefs;
  #onPosition;
  #onLeave;
  #onUserTurn;
  #logPrefix;
  #saving = Promise.resolve();
  // The renderer drops a jump asked for while a page turn is under way; jumps wait for it.
  #turning = Promise.resolve();

  // onUserTurn: the reader turned or moved on their own (read-aloud stops then). logPrefix
  // begins the log lines ("reader", or "mini reader" in the mini window).
  constructor({ prefs, logPrefix = "reader", onPosition, onLeave, onUserTurn }) {
    this.#prefs = prefs;
    this.#logPrefix = logPrefix;
    this.#onPosition = onPosition;
    this.#onLeave = onLeave;
    this.#onUserTurn = onUserTurn;
    document.addEventListener("keydown", (e) => this.#onKey(e));
    $("toc-button").addEventListener("click", () => this.toggleToc());
  }

  get record() {
    return this.#record;
  }

  get view() {
    return this.#view;
  }

  async open(record, blob) {
    this.close();
    await startFrameServer();
    const book = await openBookFile(blob, record.fileName, record.format);
    this.#dropFrames = serveBookThroughFrames(book);
    this.#record = record;
    const view = document.createElement("foliate-view");
    this.#view = view;
    $("book-area").append(view);
    view.addEventListener("relocate", (e) => this.#onRelocate(e.detail));
    view.addEventListener("load", (e) => this.#onSectionLoad(e.detail.doc));
    view.addEventListener("external-link", (e) => {
      e.preventDefault();
      bridge?.openURL(e.detail.href);
    });
    await view.open(book);
    view.renderer.setAttribute("flow", "paginated");
    view.renderer.setAttribute("max-inline-size", "760px");
    view.renderer.setAttribute("gap", "6%");
    this.applyPrefs(this.#prefs);
    $("reader-title").textContent = record.title;
    this.#fillToc(book.toc ?? []);
    const restored = Boolean(record.position);
    await view.init({ lastLocation: record.position ?? null, showTextStart: !record.position });
    jlog(`${this.#logPrefix}: opened ${record.title} ${restored ? "restored" : "from the start"}`);
    view.focus();
  }

  close() {
    this.#flushSave();
    this.#view?.close();
    this.#view?.remove();
    this.#view?.book?.destroy?.();
    this.#view = null;
    this.#dropFrames?.();
    this.#dropFrames = null;
    this.#record = null;
    $("toc-panel").hidden = true;
  }

  applyPrefs(prefs) {
    this.#prefs = prefs;
    this.#view?.renderer?.setStyles?.(bookStyles(prefs.theme, prefs.fontSize) + HIGHLIGHT_STYLE);
  }

  toggleToc(show = $("toc-panel").hidden) {
    $("toc-panel").hidden = !show;
  }

  next() {
    return this.#turn(() => this.#view?.next());
  }

  prev() {
    return this.#turn(() => this.#view?.prev());
  }

  #turn(move) {
    const done = Promise.resolve(move());
    // A turn asked for during another returns at once; the jump still waits for the first.
    this.#turning = Promise.allSettled([this.#turning, done]);
    return done;
  }

  #fillToc(toc) {
    const list = $("toc-list");
    list.replaceChildren();
    const add = (items, into) => {
      for (const item of items) {
        const li = document.createElement("li");
        const link = document.createElement("button");
        link.type = "button";
        link.className = "toc-item";
        link.textContent = item.label?.trim() || "（无标题）";
        link.addEventListener("click", async () => {
          this.#onUserTurn();
          this.toggleToc(false);
          const view = this.#view;
          await this.#turning;
          if (view === this.#view) view?.goTo(item.href);
        });
        li.append(link);
        if (item.subitems?.length) {
          const sub = document.createElement("ol");
          add(item.subitems, sub);
          li.append(sub);
        }
        into.append(li);
      }
    };
    add(toc, list);
    $("toc-button").disabled = toc.length === 0;
  }

  #onSectionLoad(doc) {
    // Input inside a book document stays in its frame; the same keys and zones apply there.
    doc.addEventListener("keydown", (e) => this.#onKey(e));
    doc.addEventListener("wheel", (e) => this.#onWheel(e), { passive: true });
    doc.addEventListener("click", (e) => this.#onClick(e, doc));
  }

  #onKey(e) {
    if (!this.#view || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.target?.closest?.("input, select, textarea")) return;
    if (e.key === "Escape") {
      e.preventDefault();
      this.#onLeave();
      return;
    }
    const forward = ["ArrowRight", "PageDown", "ArrowDown"].includes(e.key) || (e.key === " " && !e.shiftKey);
    const backward = ["ArrowLeft", "PageUp", "ArrowUp"].includes(e.key) || (e.key === " " && e.shiftKey);
    if (!forward && !backward) return;
    e.preventDefault();
    this.#onUserTurn();
    if (e.key === "ArrowLeft") this.#turn(() => this.#view.goLeft());
    else if (e.key === "ArrowRight") this.#turn(() => this.#view.goRight());
    else if (forward) this.next();
    else this.prev();
  }

  #onWheel(e) {
    this.#wheel += e.deltaY || e.deltaX;
    if (Math.abs(this.#wheel) < WHEEL_STEP) return;
    const forward = this.#wheel > 0;
    this.#wheel = 0;
    this.#onUserTurn();
    if (forward) this.next();
    else this.prev();
  }

  // Left third back, right third forward; the middle, links and selections are left alone.
  #onClick(e, doc) {
    if (e.defaultPrevented || e.target.closest?.("a[href]")) return;
    if (!doc.getSelection()?.isCollapsed) return;
    const frame = doc.defaultView?.frameElement;
    const area = $("book-area").getBoundingClientRect();
    if (!frame || !area.width) return;
    const x = frame.getBoundingClientRect().left + e.clientX - area.left;
    const zone = x < area.width / 3 ? "left" : x > (area.width * 2) / 3 ? "right" : null;
    if (!zone) return;
    this.#onUserTurn();
    if (zone === "left") this.#turn(() => this.#view?.goLeft());
    else this.#turn(() => this.#view?.goRight());
  }

  #onRelocate(detail) {
    const renderer = this.#view?.renderer;
    const section = detail.section?.current ?? -1;
    const page = renderer?.page ?? 0;
    const pages = renderer?.pages ?? 0;
    $("reader-progress").textContent = `${Math.round((detail.fraction ?? 0) * 100)}%`;
    $("reader-section").textContent = detail.tocItem?.label?.trim() ?? "";
    jlog(`${this.#logPrefix}: at section=${section} page=${page}/${pages} cfi=${detail.cfi}`);
    this.#pending = { fraction: detail.fraction, position: detail.cfi };
    clearTimeout(this.#saveTimer);
    this.#saveTimer = setTimeout(() => this.#flushSave(), SAVE_DELAY_MS);
  }

  // Stores the position now and resolves once it and any save before it are stored.
  savePositionNow() {
    this.#flushSave();
    return this.#saving;
  }

  #flushSave() {
    clearTimeout(this.#saveTimer);
    const pending = this.#pending;
    this.#pending = null;
    if (!pending || !this.#record) return;
    const record = this.#record;
    this.#saving = this.#saving.then(() => this.#onPosition(record, pending));
  }
}

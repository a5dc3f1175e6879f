// The reader: one book in a foliate-js view, paginated or scrolled, turned by keyboard, wheel and
// click zones, with its table of contents, layout and theme; the position is kept per book.
// Vertical books turn their pages right to left.
import "../vendor/foliate-js/view.js";
import { Overlayer } from "../vendor/foliate-js/overlayer.js";
import { bridge, jlog } from "../shared.js";
import { openBookFile } from "./book_open.js";
import { serveBookThroughFrames, startFrameServer } from "./book_frames.js";
import { bookStyles, pageOrder } from "./reading_prefs.js";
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
  #hooks;
  #location = null;
  #rtlPages = false;
  #annotationClickAt = -Infinity;

  // onUserTurn: the reader turned or moved on their own (read-aloud stops then). logPrefix
  // begins the log lines ("reader", or "mini reader" in the mini window). hooks: the reader's
  // other parts, each optional: key(e) (true when it took the key), sectionShown(index),
  // annotation(value), selection(doc, index), pageChanged(location), link(a, href) (true when it
  // showed the target itself), image(img), drawColor(annotation).
  constructor({ prefs, logPrefix = "reader", onPosition, onLeave, onUserTurn, hooks = {} }) {
    this.#prefs = prefs;
    this.#logPrefix = logPrefix;
    this.#onPosition = onPosition;
    this.#onLeave = onLeave;
    this.#onUserTurn = onUserTurn;
    this.#hooks = hooks;
    document.addEventListener("keydown", (e) => this.#onKey(e));
    $("toc-button").addEventListener("click", () => this.toggleToc());
  }

  // The last place the renderer reported: { cfi, range, fraction, location, time, tocItem, … }.
  get location() {
    return this.#location;
  }

  // Whether the page in view turns right to left (a vertical or right-to-left book).
  get rtlPages() {
    return this.#rtlPages;
  }

  get record() {
    return this.#record;
  }

  get view() {
    return this.#view;
  }

  // book: the file already read as a book, when the caller has it; the reader closes it.
  async open(record, blob, book = null) {
    this.close();
    await startFrameServer();
    book ??= await openBookFile(blob, record.fileName, record.format);
    this.#dropFrames = serveBookThroughFrames(book);
    this.#record = record;
    const view = document.createElement("foliate-view");
    this.#view = view;
    $("book-area").append(view);
    this.#location = null;
    view.addEventListener("relocate", (e) => this.#onRelocate(e.detail));
    view.addEventListener("load", (e) => this.#onSectionLoad(e.detail.doc, e.detail.index));
    view.addEventListener("external-link", (e) => {
      e.preventDefault();
      bridge?.openURL(e.detail.href);
    });
    view.addEventListener("link", (e) => {
      const { a, href } = e.detail;
      if (!this.#hooks.link) return;
      // The renderer follows the link unless told otherwise at once; a note that cannot be
      // shown is followed afterwards.
      e.preventDefault();
      Promise.resolve(this.#hooks.link(a, href)).catch(() => false).then((shown) => {
        if (!shown) this.jumpTo(href);
      });
    });
    view.addEventListener("create-overlay", (e) => this.#hooks.sectionShown?.(e.detail.index));
    view.addEventListener("draw-annotation", (e) => {
      const { draw, annotation } = e.detail;
      draw(Overlayer.highlight, { color: this.#hooks.drawColor?.(annotation) ?? "#f5d547" });
    });
    view.addEventListener("show-annotation", (e) => {
      this.#annotationClickAt = performance.now();
      this.#hooks.annotation?.(e.detail.value);
    });
    await view.open(book);
    view.renderer.setAttribute("max-inline-size", "760px");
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
    this.#location = null;
    $("toc-panel").hidden = true;
  }

  applyPrefs(prefs) {
    this.#prefs = prefs;
    const renderer = this.#view?.renderer;
    if (!renderer) return;
    // Only a changed attribute is set: each one lays the book out anew.
    const set = (name, value) => {
      if (renderer.getAttribute(name) !== value) renderer.setAttribute(name, value);
    };
    set("flow", prefs.flow === "scrolled" ? "scrolled" : "paginated");
    set("max-column-count", prefs.columns === "1" ? "1" : "2");
    // "Automatic" lets a wide window show two columns; two columns are kept down to a narrower one.
    set("max-inline-size", prefs.columns === "2" ? "560px" : prefs.columns === "1" ? "760px" : "680px");
    set("gap", `${Number(prefs.margin) || 6}%`);
    renderer.setStyles?.(bookStyles(prefs) + HIGHLIGHT_STYLE);
  }

  // Goes to a CFI, an href or a fraction ({ fraction }) once a turn under way has ended; select
  // selects the target's text (a search hit).
  async jumpTo(target, { select = false } = {}) {
    const view = this.#view;
    this.#onUserTurn();
    await this.#turning;
    if (view !== this.#view || !view) return;
    const done = typeof target?.fraction === "number" ? view.goToFraction(target.fraction)
      : select ? view.select(target) : view.goTo(target);
    this.#turning = Promise.allSettled([done]);
    await done;
  }

  #goLeft() {
    return this.#rtlPages ? this.#view?.next() : this.#view?.prev();
  }

  #goRight() {
    return this.#rtlPages ? this.#view?.prev() : this.#view?.next();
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

  #onSectionLoad(doc, index) {
    // Input inside a book document stays in its frame; the same keys and zones apply there.
    doc.addEventListener("keydown", (e) => this.#onKey(e));
    doc.addEventListener("wheel", (e) => this.#onWheel(e), { passive: true });
    doc.addEventListener("click", (e) => this.#onClick(e, doc));
    // A selection is made with the pointer: book documents have no caret to extend with the keys.
    doc.addEventListener("pointerup", () => setTimeout(() => this.#hooks.selection?.(doc, index), 0));
    // The section's own writing mode decides which way its pages turn.
    const writingMode = doc.defaultView?.getComputedStyle(doc.body ?? doc.documentElement).writingMode;
    const order = pageOrder({ writingMode, bookDir: this.#view?.book?.dir, choice: this.#prefs.writing });
    this.#rtlPages = order.rtl;
    jlog(`${this.#logPrefix}: section ${index} ${order.vertical ? "vertical" : "horizontal"} pages ${order.rtl ? "rtl" : "ltr"}`);
  }

  #onKey(e) {
    if (!this.#view || e.defaultPrevented) return;
    if (this.#hooks.key?.(e)) {
      e.preventDefault();
      return;
    }
    if (e.altKey || e.ctrlKey || e.metaKey) return;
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
    if (e.key === "ArrowLeft") this.#turn(() => this.#goLeft());
    else if (e.key === "ArrowRight") this.#turn(() => this.#goRight());
    else if (forward) this.next();
    else this.prev();
  }

  #onWheel(e) {
    // A scrolled book scrolls; only pages turn with the wheel.
    if (this.#prefs.flow === "scrolled") return;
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
    const image = e.target.closest?.("img, image");
    if (image && this.#hooks.image) {
      this.#hooks.image(image);
      return;
    }
    // Clicks on a highlight open its note; the renderer reports those in the same dispatch.
    setTimeout(() => {
      if (performance.now() - this.#annotationClickAt < 200) return;
      this.#zoneClick(e, doc);
    }, 0);
  }

  #zoneClick(e, doc) {
    if (this.#prefs.flow === "scrolled") return;
    const frame = doc.defaultView?.frameElement;
    const area = $("book-area").getBoundingClientRect();
    if (!frame || !area.width) return;
    const x = frame.getBoundingClientRect().left + e.clientX - area.left;
    const zone = x < area.width / 3 ? "left" : x > (area.width * 2) / 3 ? "right" : null;
    if (!zone) return;
    this.#onUserTurn();
    if (zone === "left") this.#turn(() => this.#goLeft());
    else this.#turn(() => this.#goRight());
  }

  #onRelocate(detail) {
    const renderer = this.#view?.renderer;
    const section = detail.section?.current ?? -1;
    const page = renderer?.page ?? 0;
    const pages = renderer?.pages ?? 0;
    this.#location = detail;
    $("reader-section").textContent = detail.tocItem?.label?.trim() ?? "";
    this.#hooks.pageChanged?.(detail);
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

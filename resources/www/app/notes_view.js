// Bookmarks and highlights of the open book: drawn on their pages, listed in a side panel that
// jumps to each, edited and deleted there, and exported as Markdown through the shell.
import * as CFI from "../vendor/foliate-js/epubcfi.js";
import { bridge, button, el, jlog } from "../shared.js";
import { deleteNote, listNotes, putNote } from "./library_db.js";
import {
  COLORS, DEFAULT_COLOR, base64OfText, bookmarkOnPage, checkedNote, exportFileName, inBookOrder, makeBookmark, makeHighlight,
  notesMarkdown, withChanges,
} from "./note_records.js";

const $ = (id) => document.getElementById(id);
const BOOKMARK_EXCERPT = 60;
const BLOCKS = "p, h1, h2, h3, h4, h5, h6, li, blockquote, dt, dd, figcaption, pre";

// The text at the start of a page, its headings and paragraphs apart (a range's own text runs
// them together).
function pageText(range) {
  if (!range) return "";
  const copy = range.cloneContents();
  const blocks = [...copy.querySelectorAll(BLOCKS)].filter((b) => !b.querySelector(BLOCKS));
  const text = blocks.length ? blocks.map((b) => b.textContent.trim()).filter(Boolean).join(" ") : copy.textContent;
  return text.replace(/\s+/g, " ").trim();
}

// What the renderer draws for a highlight: its place as the annotation's value, and its colour.
const drawn = (note) => ({ value: note.cfi, color: note.color });

export class NotesView {
  #reader;
  #toast;
  #onOpen;
  #notes = [];
  #filter = "all";
  #editing = null;

  // reader: the ReaderView; onOpen(): the side panel opens (other side panels close).
  constructor({ reader, toast, onOpen }) {
    this.#reader = reader;
    this.#toast = toast;
    this.#onOpen = onOpen;
    $("notes-close").addEventListener("click", () => this.toggle(false));
    $("notes-export").addEventListener("click", () => this.exportMarkdown());
    for (const tab of document.querySelectorAll("#notes-filter button")) {
      tab.addEventListener("click", () => {
        this.#filter = tab.dataset.filter;
        this.#render();
      });
    }
    $("bookmark-button").addEventListener("click", () => this.toggleBookmark());
    const editor = $("note-editor");
    editor.querySelector(".note-save").addEventListener("click", () => this.#saveEditor());
    editor.querySelector(".note-delete").addEventListener("click", () => this.#deleteEditing());
    editor.querySelector(".note-cancel").addEventListener("click", () => this.closeEditor());
    editor.querySelector(".note-colors").append(...Object.entries(COLORS).map(([key, color]) =>
      el("button", { type: "button", className: "swatch", title: `${color.label}色`, onclick: () => this.#pickColor(key) },
        el("span", { style: `background:${color.fill}` }))));
  }

  get isOpen() {
    return !$("notes-panel").hidden;
  }

  get editorOpen() {
    return !$("note-editor").hidden;
  }

  get notes() {
    return this.#notes;
  }

  // A book was opened: its records are read and drawn as its sections appear.
  async load(record) {
    this.closeEditor();
    const stored = await listNotes(record.id).catch((e) => {
      jlog(`notes: reading failed ${e?.message ?? e}`);
      return [];
    });
    this.#notes = inBookOrder(stored.map(checkedNote).filter(Boolean), CFI.compare);
    jlog(`notes: ${this.#notes.filter((n) => n.kind === "bookmark").length} bookmarks, ${this.#notes.filter((n) => n.kind === "highlight").length} highlights for ${record.title}`);
    this.#render();
  }

  reset() {
    this.closeEditor();
    this.#notes = [];
    this.toggle(false);
    this.#render();
  }

  toggle(show = !this.isOpen) {
    if (show) this.#onOpen?.();
    $("notes-panel").hidden = !show;
    if (show) this.#render();
  }

  // The reader drew a section: its highlights are drawn on it.
  sectionShown(index) {
    const view = this.#reader.view;
    for (const note of this.#notes) {
      if (note.kind === "highlight" && this.#indexOf(note) === index) view?.addAnnotation(drawn(note));
    }
  }

  // Called by the renderer for each highlight it draws.
  static colorOf(annotation) {
    return COLORS[annotation.color]?.fill ?? COLORS[DEFAULT_COLOR].fill;
  }

  // The page turned: the bookmark button shows whether this page holds one.
  pageChanged() {
    const marked = Boolean(this.#bookmarkHere());
    const mark = $("bookmark-button");
    mark.classList.toggle("on", marked);
    mark.textContent = marked ? "★ 书签" : "☆ 书签";
    mark.title = marked ? "删除这一页的书签（Ctrl+D）" : "为这一页加书签（Ctrl+D）";
  }

  #bookmarkHere() {
    const cfi = this.#reader.location?.cfi;
    if (!cfi) return null;
    return bookmarkOnPage(this.#notes, CFI.collapse(cfi), CFI.collapse(cfi, true), CFI.compare);
  }

  async toggleBookmark() {
    const record = this.#reader.record;
    const location = this.#reader.location;
    if (!record || !location?.cfi) return;
    const here = this.#bookmarkHere();
    if (here) {
      await this.#remove(here);
      jlog(`notes: bookmark removed ${here.cfi}`);
      this.#toast("书签已删除");
    } else {
      const excerpt = pageText(location.range).slice(0, BOOKMARK_EXCERPT);
      const note = makeBookmark(record.id, {
        cfi: CFI.collapse(location.cfi), excerpt, chapter: location.tocItem?.label, fraction: location.fraction,
      }, Date.now());
      if (await this.#store(note)) {
        jlog(`notes: bookmark added ${note.cfi}`);
        this.#toast("已加书签");
      }
    }
    this.pageChanged();
  }

  // A highlight of the selection in a book document; opens the note editor when asked.
  async highlight(selection, { color = DEFAULT_COLOR, withNote = false } = {}) {
    const record = this.#reader.record;
    if (!record || !selection) return;
    const note = makeHighlight(record.id, selection, { color }, Date.now());
    if (!(await this.#store(note))) return;
    await this.#reader.view?.addAnnotation(drawn(note));
    jlog(`notes: highlight ${note.color} ${note.excerpt.slice(0, 40)}`);
    if (withNote) this.edit(note.id);
  }

  // The note editor for a highlight (or a bookmark's note), by id.
  edit(id) {
    const note = this.#notes.find((n) => n.id === id);
    if (!note) return;
    this.#editing = { id, color: note.color };
    const editor = $("note-editor");
    editor.querySelector(".note-excerpt").textContent = note.excerpt || "（书签）";
    editor.querySelector(".note-colors").hidden = note.kind !== "highlight";
    const text = editor.querySelector("textarea");
    text.value = note.note ?? "";
    this.#markColor();
    editor.hidden = false;
    text.focus();
  }

  closeEditor() {
    $("note-editor").hidden = true;
    this.#editing = null;
  }

  #pickColor(key) {
    if (!this.#editing) return;
    this.#editing.color = key;
    this.#markColor();
  }

  #markColor() {
    const keys = Object.keys(COLORS);
    for (const [i, swatch] of [...document.querySelectorAll("#note-editor .swatch")].entries()) {
      swatch.classList.toggle("chosen", keys[i] === this.#editing?.color);
    }
  }

  async #saveEditor() {
    const editing = this.#editing;
    const note = this.#notes.find((n) => n.id === editing?.id);
    if (!note) return this.closeEditor();
    const body = $("note-editor").querySelector("textarea").value;
    const changed = withChanges(note, { color: editing.color, note: body }, Date.now());
    if (await this.#store(changed)) {
      if (changed.kind === "highlight") await this.#reader.view?.addAnnotation(drawn(changed));
      jlog(`notes: saved ${changed.kind} ${changed.color ?? ""} note=${changed.note}`);
    }
    this.closeEditor();
  }

  async #deleteEditing() {
    const note = this.#notes.find((n) => n.id === this.#editing?.id);
    this.closeEditor();
    if (note) await this.#remove(note);
  }

  // The highlight under a click in the book, by its CFI.
  showAnnotation(value) {
    const note = this.#notes.find((n) => n.kind === "highlight" && n.cfi === value);
    if (note) this.edit(note.id);
  }

  async #store(note) {
    try {
      await putNote(note);
    } catch (e) {
      this.#toast(`笔记没有保存：${e?.message ?? e}`);
      return false;
    }
    const others = this.#notes.filter((n) => n.id !== note.id);
    this.#notes = inBookOrder([...others, note], CFI.compare);
    this.#render();
    return true;
  }

  async #remove(note) {
    try {
      await deleteNote(note.id);
    } catch (e) {
      this.#toast(`删除失败：${e?.message ?? e}`);
      return;
    }
    this.#notes = this.#notes.filter((n) => n.id !== note.id);
    if (note.kind === "highlight") await this.#reader.view?.deleteAnnotation(drawn(note));
    jlog(`notes: deleted ${note.kind}`);
    this.#render();
    this.pageChanged();
  }

  #indexOf(note) {
    try {
      return this.#reader.view?.resolveNavigation(note.cfi)?.index ?? -1;
    } catch {
      return -1;
    }
  }

  #render() {
    const list = $("notes-list");
    for (const tab of document.querySelectorAll("#notes-filter button")) tab.classList.toggle("chosen", tab.dataset.filter === this.#filter);
    const shown = this.#notes.filter((n) => this.#filter === "all" || n.kind === this.#filter);
    $("notes-empty").hidden = shown.length > 0;
    list.replaceChildren(...shown.map((note) => {
      const swatch = note.kind === "highlight"
        ? el("span", { className: "note-swatch", style: `background:${COLORS[note.color].fill}` })
        : el("span", { className: "note-kind", textContent: "🔖" });
      const jump = el("button", { type: "button", className: "note-jump", onclick: () => this.#jump(note) },
        el("span", { className: "note-where", textContent: `${note.chapter || "（无章节）"} · ${Math.round(note.fraction * 100)}%` }),
        el("span", { className: "note-excerpt", textContent: note.excerpt || "（书签）" }),
        note.note ? el("span", { className: "note-body", textContent: note.note }) : null);
      return el("li", { className: `note-item ${note.kind}` }, swatch, jump,
        el("span", { className: "note-actions" },
          button("编辑", () => this.edit(note.id), { className: "quiet-button", title: "编辑颜色和笔记" }),
          button("删除", () => this.#remove(note), { className: "quiet-button" })));
    }));
  }

  async #jump(note) {
    await this.#reader.jumpTo(note.cfi);
    jlog(`notes: jumped to ${note.kind} ${note.cfi}`);
  }

  async exportMarkdown() {
    const record = this.#reader.record;
    if (!record) return;
    if (!bridge) {
      this.#toast("只有在岚卷中才能导出");
      return;
    }
    const text = notesMarkdown(record, this.#notes, Date.now());
    try {
      const path = await bridge.saveFile(exportFileName(record.title), base64OfText(text));
      jlog(`notes: exported ${path}`);
      this.#toast(`已导出到 ${path}`);
    } catch (e) {
      if (e?.message !== "已取消") this.#toast(`导出失败：${e?.message ?? e}`);
      jlog(`notes: export ${e?.message ?? e}`);
    }
  }
}

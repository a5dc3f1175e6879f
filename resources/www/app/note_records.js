// Bookmarks and highlights (with their notes) of a book: how a record looks, how records are
// checked when read back, ordered by their place in the book, and written out as Markdown.
// Free of the page, so the kernel's unit tests run them in Node.

// The highlight colours offered, by key; the value is what the page draws.
export const COLORS = {
  yellow: { label: "黄", fill: "#f5d547" },
  green: { label: "绿", fill: "#8fd694" },
  blue: { label: "蓝", fill: "#8ec5f5" },
  pink: { label: "粉", fill: "#f5a3c7" },
};
export const DEFAULT_COLOR = "yellow";

export function parseColor(value) {
  return Object.hasOwn(COLORS, value) ? value : DEFAULT_COLOR;
}

const text = (value) => (typeof value === "string" ? value : "");
const fraction = (value) => (Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0);
// Excerpts are kept short: a bookmark shows where it is, not the page.
const EXCERPT_LENGTH = 200;

function newId() {
  return globalThis.crypto.randomUUID();
}

// place: { cfi, excerpt, chapter, fraction } of the page start or of the selection.
export function makeBookmark(bookId, place, now) {
  return {
    id: newId(), bookId, kind: "bookmark", cfi: text(place.cfi), excerpt: text(place.excerpt).trim().slice(0, EXCERPT_LENGTH),
    chapter: text(place.chapter).trim(), fraction: fraction(place.fraction), createdAt: now, updatedAt: now,
  };
}

export function makeHighlight(bookId, place, { color, note = "" }, now) {
  return {
    id: newId(), bookId, kind: "highlight", cfi: text(place.cfi), excerpt: text(place.excerpt).trim(),
    chapter: text(place.chapter).trim(), fraction: fraction(place.fraction), color: parseColor(color), note: text(note),
    createdAt: now, updatedAt: now,
  };
}

export function withChanges(note, { color, note: body }, now) {
  const changed = { ...note, updatedAt: now };
  if (note.kind === "highlight" && color !== undefined) changed.color = parseColor(color);
  if (body !== undefined) changed.note = text(body);
  return changed;
}

// A record read back from storage: kept when it still names a place in the book, with its
// fields set to what the page expects.
export function checkedNote(stored) {
  if (!stored || typeof stored !== "object" || typeof stored.id !== "string" || !text(stored.cfi)) return null;
  if (stored.kind !== "bookmark" && stored.kind !== "highlight") return null;
  const note = {
    id: stored.id, bookId: text(stored.bookId), kind: stored.kind, cfi: stored.cfi, excerpt: text(stored.excerpt),
    chapter: text(stored.chapter), fraction: fraction(stored.fraction),
    createdAt: Number(stored.createdAt) || 0, updatedAt: Number(stored.updatedAt) || 0,
  };
  if (stored.kind === "highlight") Object.assign(note, { color: parseColor(stored.color), note: text(stored.note) });
  return note;
}

// Book order; compare is foliate-js's CFI comparison. Records whose CFI cannot be compared keep
// to their position as a fraction of the book.
export function inBookOrder(notes, compare) {
  const order = (a, b) => {
    try {
      return compare(a.cfi, b.cfi) || a.createdAt - b.createdAt;
    } catch {
      return a.fraction - b.fraction || a.createdAt - b.createdAt;
    }
  };
  return [...notes].sort(order);
}

// The bookmark that lies on the page from start to end (CFIs), if any.
export function bookmarkOnPage(notes, start, end, compare) {
  return notes.find((n) => {
    if (n.kind !== "bookmark") return false;
    try {
      return compare(n.cfi, start) >= 0 && compare(n.cfi, end) <= 0;
    } catch {
      return false;
    }
  }) ?? null;
}

// Markdown text is written as it reads: characters Markdown would take as markup are escaped.
function escapeMarkdown(value) {
  return String(value).replace(/([\\`*_[\]{}<>#|~])/g, "\\$1");
}

function quoted(value) {
  return String(value).split(/\r?\n/).map((line) => `> ${escapeMarkdown(line.trim())}`.trimEnd()).join("\n");
}

function dateText(ms) {
  const d = new Date(ms);
  const pad = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

function percent(value) {
  return `${Math.round(fraction(value) * 100)}%`;
}

// The notes of one book as a Markdown document: a heading for the book, then by chapter in book
// order the bookmarks and the highlights with their colour and note. notes: already in order.
export function notesMarkdown({ title, author }, notes, now) {
  const lines = [`# ${escapeMarkdown(title || "未命名")}`, ""];
  if (author) lines.push(`作者：${escapeMarkdown(author)}`, "");
  const highlights = notes.filter((n) => n.kind === "highlight").length;
  const bookmarks = notes.length - highlights;
  lines.push(`导出于 ${dateText(now)} · ${highlights} 条标注，${bookmarks} 个书签`, "");
  let chapter = null;
  for (const note of notes) {
    if (note.chapter !== chapter) {
      chapter = note.chapter;
      lines.push(`## ${escapeMarkdown(chapter || "（无章节）")}`, "");
    }
    if (note.kind === "bookmark") {
      lines.push(`- 🔖 书签（${percent(note.fraction)}）${note.excerpt ? `：${escapeMarkdown(note.excerpt.replace(/\s+/g, " "))}` : ""}`, "");
      continue;
    }
    lines.push(quoted(note.excerpt), "");
    const meta = `*${COLORS[parseColor(note.color)].label}色标注 · ${percent(note.fraction)} · ${dateText(note.createdAt)}*`;
    lines.push(meta, "");
    if (note.note.trim()) lines.push(`笔记：${escapeMarkdown(note.note.trim()).replace(/\r?\n/g, "  \n")}`, "");
  }
  return `${lines.join("\n").trimEnd()}\n`;
}

// The file name proposed for the export: the title, without characters file systems refuse.
export function exportFileName(title) {
  const safe = String(title || "未命名").replace(/[\\/:*?"<>|\u0000-\u001f]/g, "_").trim() || "未命名";
  return `${safe} - 笔记.md`;
}

// UTF-8 text as strict Base64, as the shell's saveFile takes it.
export function base64OfText(value) {
  const bytes = new TextEncoder().encode(value);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

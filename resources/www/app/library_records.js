// The library's own rules, free of the page: which files are books, how a record looks, how the
// shelf is ordered and labelled. The kernel's unit tests run these in Node.

// What the import chooser may hand over, and how each is read.
const FORMATS = new Map([
  ["epub", "epub"], ["mobi", "mobi"], ["azw3", "mobi"], ["azw", "mobi"],
  ["fb2", "fb2"], ["fbz", "fb2"], ["cbz", "cbz"],
  ["txt", "text"], ["md", "markdown"], ["markdown", "markdown"], ["pdf", "pdf"],
]);

export function formatOf(fileName) {
  const match = /\.([^./\\]+)$/.exec(String(fileName ?? ""));
  return match ? FORMATS.get(match[1].toLowerCase()) ?? null : null;
}

export function titleFromFileName(fileName) {
  const base = String(fileName ?? "").replace(/^.*[/\\]/, "");
  const stem = base.replace(/\.[^.]+$/, "").trim();
  return stem || base || "未命名";
}

// Metadata texts come as a string, a language map ({ zh: "…" }), a contributor ({ name }) or a
// list of any of these.
export function displayText(value) {
  if (value == null) return "";
  if (typeof value === "string") return value.trim();
  if (Array.isArray(value)) return value.map(displayText).filter(Boolean).join("、");
  if (typeof value === "object") {
    if ("name" in value) return displayText(value.name);
    const texts = Object.values(value);
    return texts.length ? displayText(texts[0]) : "";
  }
  return String(value);
}

// A book is known by its content, so importing the same file twice keeps one record (and its
// reading position).
export async function contentId(bytes) {
  const digest = await globalThis.crypto.subtle.digest("SHA-256", bytes);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

export function makeRecord({ id, fileName, format, size, metadata, now }) {
  return {
    id,
    fileName: String(fileName),
    format,
    size,
    title: displayText(metadata?.title) || titleFromFileName(fileName),
    author: displayText(metadata?.author),
    language: displayText(metadata?.language),
    addedAt: now,
    openedAt: 0,
    progress: 0,
    position: null,
  };
}

// A record read back from storage is trusted only as far as its shape: a damaged one still shows.
export function withReadingState(record, { fraction, position, now }) {
  const progress = Number.isFinite(fraction) ? Math.min(1, Math.max(0, fraction)) : record.progress;
  return { ...record, progress, position: typeof position === "string" ? position : record.position, openedAt: now };
}

export function progressLabel(progress) {
  if (!Number.isFinite(progress) || progress <= 0) return "未读";
  if (progress >= 0.995) return "已读完";
  return `${Math.max(1, Math.round(progress * 100))}%`;
}

// How the shelf can be ordered: most recently read first (books never opened follow, newest
// import first), by title or author in the reader's collation (pinyin order for Chinese), or
// newest import first.
export const SHELF_SORTS = ["recent", "title", "author", "added"];

export function parseShelfSort(value) {
  return SHELF_SORTS.includes(value) ? value : "recent";
}

const collator = new Intl.Collator(["zh-Hans-CN-u-co-pinyin", "en"], { numeric: true, sensitivity: "base" });

export function shelfOrder(records, sort = "recent") {
  const recent = (a, b) => (b.openedAt || 0) - (a.openedAt || 0) || (b.addedAt || 0) - (a.addedAt || 0);
  const added = (a, b) => (b.addedAt || 0) - (a.addedAt || 0);
  const byText = (key) => (a, b) => {
    // Books without an author go last when sorting by author.
    const x = a[key] || "";
    const y = b[key] || "";
    if (!x !== !y) return x ? -1 : 1;
    return collator.compare(x, y) || collator.compare(a.title || "", b.title || "") || added(a, b);
  };
  const order = { recent, added, title: byText("title"), author: byText("author") }[parseShelfSort(sort)];
  return [...records].sort(order);
}

// A shelf search: every word of the query in the title or the author, case and width aside.
export function matchesShelfQuery(record, query) {
  const fold = (text) => String(text ?? "").normalize("NFKC").toLowerCase();
  const words = fold(query).split(/\s+/).filter(Boolean);
  const haystack = `${fold(record.title)} ${fold(record.author)}`;
  return words.every((word) => haystack.includes(word));
}

// The shelf: the books as given (filtered and ordered by the caller), each with its cover (or a drawn one), title, author and reading progress.
import { progressLabel } from "./library_records.js";

const coverURLs = new Set();

function coverElement(record) {
  if (record.cover instanceof Blob) {
    const img = document.createElement("img");
    const url = URL.createObjectURL(record.cover);
    coverURLs.add(url);
    img.src = url;
    img.alt = "";
    img.className = "cover";
    return img;
  }
  // No cover in the file: the title on a plain card, tinted by the book so books differ.
  const drawn = document.createElement("div");
  drawn.className = "cover drawn";
  let hue = 0;
  for (const c of record.id.slice(0, 6)) hue = (hue * 16 + Number.parseInt(c, 16)) % 360;
  drawn.style.setProperty("--hue", String(hue));
  drawn.textContent = record.title;
  return drawn;
}

// arriving: ids of books still being stored, shown as such and not yet removable.
export function renderShelf(list, records, { onOpen, onRemove, arriving = new Set() }) {
  for (const url of coverURLs) URL.revokeObjectURL(url);
  coverURLs.clear();
  list.replaceChildren();
  for (const record of records) {
    const item = document.createElement("li");
    item.className = arriving.has(record.id) ? "book arriving" : "book";
    item.dataset.id = record.id;
    const open = document.createElement("button");
    open.type = "button";
    open.className = "book-open";
    open.title = `打开《${record.title}》`;
    open.append(coverElement(record));
    open.addEventListener("click", () => onOpen(record));
    const title = document.createElement("div");
    title.className = "book-title";
    title.textContent = record.title;
    const author = document.createElement("div");
    author.className = "book-author";
    author.textContent = record.author || "佚名";
    const progress = document.createElement("div");
    progress.className = "book-progress";
    const bar = document.createElement("progress");
    bar.max = 1;
    if (!arriving.has(record.id)) bar.value = record.progress || 0;  // else indeterminate
    const label = document.createElement("span");
    label.textContent = arriving.has(record.id) ? "正在存入书架…" : progressLabel(record.progress);
    progress.append(bar, label);
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "book-remove";
    remove.textContent = "移除";
    remove.title = `从书架移除《${record.title}》`;
    remove.hidden = arriving.has(record.id);
    remove.addEventListener("click", () => onRemove(record));
    item.append(open, title, author, progress, remove);
    list.append(item);
  }
}

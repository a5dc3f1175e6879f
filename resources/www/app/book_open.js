// Turns a book file into the renderer's book object: foliate-js reads EPUB, MOBI/AZW3, FB2 and
// CBZ; plain text and Markdown become paginated chapters of our own.
import { makeBook } from "../vendor/foliate-js/view.js";
import { makeTextBook } from "./text_book.js";
import { titleFromFileName } from "./library_records.js";

export async function openBookFile(blob, fileName, format) {
  if (format === "text" || format === "markdown") {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return makeTextBook({ bytes, title: titleFromFileName(fileName), format });
  }
  // foliate-js tells the formats apart by content and by name.
  const file = new File([blob], String(fileName), { type: blob.type });
  return makeBook(file);
}

// The cover as a small image for the shelf, or null.
export async function coverOf(book) {
  try {
    const cover = await book.getCover?.();
    return cover instanceof Blob && cover.size > 0 ? cover : null;
  } catch {
    return null;
  }
}

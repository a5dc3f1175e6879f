// Turns a book file into the renderer's book object: foliate-js reads EPUB, MOBI/AZW3, FB2 and
// CBZ; plain text and Markdown become paginated chapters of our own; PDF is read with pdf.js
// (loaded only for PDFs).
import { makeBook } from "../vendor/foliate-js/view.js";
import { makeTextBook } from "./text_book.js";
import { titleFromFileName } from "./library_records.js";
import { zipLoader } from "./zip_ranges.js";

export async function openBookFile(blob, fileName, format) {
  if (format === "pdf") {
    const { makePdfBook } = await import("./pdf_book.js");
    return makePdfBook({ bytes: new Uint8Array(await blob.arrayBuffer()), title: titleFromFileName(fileName) });
  }
  if (format === "text" || format === "markdown") {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return makeTextBook({ bytes, title: titleFromFileName(fileName), format });
  }
  // foliate-js tells the formats apart by content and by name.
  const file = new File([blob], String(fileName), { type: blob.type });
  return makeBook(file);
}

// An EPUB read through ranges of its address (see zip_ranges.js).
export async function openEpubByRanges(source) {
  const [loader, { EPUB }] = await Promise.all([zipLoader(source), import("../vendor/foliate-js/epub.js")]);
  return new EPUB(loader).init();
}

// Sections looked through for a first image when a book declares no cover.
const COVER_SEARCH_SECTIONS = 3;
const XLINK = "http://www.w3.org/1999/xlink";

// The first image of the book's opening sections, as many books without a declared cover have
// their cover there.
async function firstImage(book) {
  if (typeof book.loadBlob !== "function") return null;
  for (const section of book.sections.slice(0, COVER_SEARCH_SECTIONS)) {
    const doc = await section.createDocument?.();
    const img = doc?.querySelector("img[src], image");
    const src = img?.getAttribute("src") ?? img?.getAttributeNS(XLINK, "href") ?? img?.getAttribute("href");
    if (!src) continue;
    const href = section.resolveHref?.(src) ?? src;
    const type = book.resources?.manifest?.find((item) => item.href === href)?.mediaType ?? "";
    const data = await book.loadBlob(href);
    if (data) return new Blob([data], { type });
  }
  return null;
}

// The cover as a small image for the shelf, or null.
export async function coverOf(book) {
  try {
    const cover = (await book.getCover?.()) ?? (await firstImage(book));
    return cover instanceof Blob && cover.size > 0 ? cover : null;
  } catch {
    return null;
  }
}

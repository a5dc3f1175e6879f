// Books handed over by the shell (the import chooser, "Open With", the command line) are read
// from the local server's /import/ copy, through ranges where the shell gave its digest (see
// zip_ranges.js), else fetched whole, once for their title and author, and kept in the library.
// One book at a time, so a large selection never holds several files in memory. Covers
// are drawn afterwards, on a queue of their own: decoding and encoding an image costs more than
// the rest of a small book's import, and a book is of use on the shelf before its cover is.
import { jlog } from "../shared.js";
import { addBook, getBook, getFile, setCover } from "./library_db.js";
import { contentId, formatOf, makeRecord } from "./library_records.js";
import { coverOf, openBookFile, openEpubByRanges } from "./book_open.js";
import { fetchCopy } from "./import_copy.js";
import { ZipRanges } from "./zip_ranges.js";

const COVER_HEIGHT = 360;

export class ImportError extends Error {}

async function bookFile(name, format, bytes) {
  if (!bytes.byteLength) throw new ImportError(`文件是空的：${name}`);
  return { name, format, id: await contentId(bytes), size: bytes.byteLength, blob: new Blob([bytes]) };
}

const SHA256_HEX = /^[0-9a-f]{64}$/;

// A handed-over EPUB whose copy the shell took the digest of: { name, format, id, size, source },
// read through ranges of the copy (source, a ZipRanges) until its bytes are in the page. Null for
// other formats and for an entry without a digest.
export function rangedImport(entry) {
  const name = String(entry?.name ?? "");
  const size = Number(entry?.size);
  if (formatOf(name) !== "epub" || !SHA256_HEX.test(String(entry?.sha256)) || !Number.isSafeInteger(size) || size <= 0) {
    return null;
  }
  return { name, format: "epub", id: entry.sha256, size, source: new ZipRanges(String(entry.url), size) };
}

// A file the shell copied into its import folder: { name, format, id, size, blob }.
export async function fetchImport(entry) {
  const name = String(entry?.name ?? "");
  const format = formatOf(name);
  if (!format) throw new ImportError(`不支持的文件类型：${name}`);
  const answer = await fetchCopy(entry.url, name);
  // Taken as bytes, not as a blob: every read of a blob crosses to another of the engine's
  // processes, and the content id needs all of it.
  return bookFile(name, format, await answer.arrayBuffer());
}

// A book file in memory (a download from a catalogue), named with its extension.
export async function fileOfBlob(name, blob) {
  const format = formatOf(name);
  if (!format) throw new ImportError(`不支持的文件类型：${name}`);
  return bookFile(name, format, await blob.arrayBuffer());
}

// The file read as a book: { record, book }, the book left open for the caller.
export async function readBook(file) {
  let book;
  try {
    book = file.source ? await openEpubByRanges(file.source) : await openBookFile(file.blob, file.name, file.format);
  } catch (e) {
    throw new ImportError(`无法读取这本书：${file.name}（${e?.message ?? e}）`);
  }
  const record = makeRecord({ id: file.id, fileName: file.name, format: file.format, size: file.size,
    metadata: book.metadata, now: Date.now() });
  return { record, book };
}

// The file read and looked up at the same time (a first start opens the library meanwhile):
// { record, known, book }, the book left open for the caller.
export async function readAndLookUp(file) {
  const reading = readBook(file);
  const [found, read] = await Promise.allSettled([getBook(file.id), reading]);
  if (found.status === "rejected") {
    if (read.status === "fulfilled") read.value.book.destroy?.();
    throw found.reason;
  }
  if (read.status === "rejected") throw read.reason;
  return { record: found.value ?? read.value.record, known: Boolean(found.value), book: read.value.book };
}

// Keeps the file in the library: { record, added }. An earlier record of the same content is
// kept as it is; a new one gets its cover later (see drawCoverLater for coverAfter).
export async function importFile(file, { coverAfter = null } = {}) {
  const { record, known, book } = await readAndLookUp(file);
  if (known) {
    book.destroy?.();
    return { record, added: false };
  }
  try {
    await addBook(record, file.blob);
  } catch (e) {
    book.destroy?.();
    throw e;
  }
  drawCoverLater(record, book, { after: coverAfter });
  return { record, added: true };
}

// Books of a handover read through ranges and not yet stored, by id: { record, stored }. They are
// stored one after another, behind the reading of the next: a shelf of several large books fills
// in as fast as their copies can be read, not as fast as they can be moved into the library.
export const arriving = new Map();
let storing = Promise.resolve();

// Keeps a book opened through ranges in the library (see library_store_worker.js for why in a
// worker); from then on it reads from the library's file, which lies on disk, not from the copy
// (cleared away in time).
export async function storeFromCopy(entry, ranged, record) {
  const worker = new Worker(new URL("./library_store_worker.js", import.meta.url), { type: "module" });
  try {
    const answer = await new Promise((resolve) => {
      worker.onmessage = ({ data }) => resolve(data);
      worker.onerror = (e) => resolve({ error: e?.message || "存入书库失败" });
      worker.postMessage({ url: String(entry.url), size: ranged.size, name: ranged.name, record });
    });
    if (answer.error) throw new ImportError(answer.error);
  } finally {
    worker.terminate();
  }
  await readFromLibrary(ranged, record.id);
}

// A book opened through ranges reads on from the library's file once it is kept there.
export async function readFromLibrary(ranged, id) {
  const stored = await getFile(id);
  if (stored) ranged.source.useBlob(stored);
}

// One of several books handed over, read through ranges of its copy (ranged, from
// rangedImport): { record, known, stored }. A new book is arriving until stored resolves (with
// the record) or rejects. It is stored after storeAfter resolves (moving a whole file into the
// page holds up the small reads of the books after it), its cover drawn after coverAfter.
export async function importByRanges(entry, ranged, { storeAfter = null, coverAfter = null } = {}) {
  const { record, known, book } = await readAndLookUp(ranged);
  if (known || arriving.has(record.id)) {
    book.destroy?.();
    return { record, known: true, stored: null };
  }
  const stored = storing.then(async () => {
    await storeAfter?.();
    try {
      await storeFromCopy(entry, ranged, record);
    } catch (e) {
      book.destroy?.();
      throw e;
    } finally {
      arriving.delete(record.id);
    }
    drawCoverLater(record, book, { after: coverAfter });
    return record;
  });
  storing = stored.catch(() => {});
  arriving.set(record.id, { record, stored });
  return { record, known: false, stored };
}

// Resolves once the chain that current() returns has settled, including what was added to it
// while waiting.
export async function drained(current) {
  let seen;
  do {
    seen = current();
    await seen;
  } while (seen !== current());
}

// Resolves once no arriving book is left to store.
export const arrivalsStored = () => drained(() => storing);

let covers = Promise.resolve();
let coverDrawn = () => {};
// Called with each record whose cover was stored.
export function onCoverDrawn(callback) {
  coverDrawn = callback;
}

// keepOpen: the book stays open for its reader (which closes it); otherwise it is closed here.
// after: resolves when the cover may be drawn (once the books handed over with it are in).
export function drawCoverLater(record, book, { keepOpen = false, after = null } = {}) {
  covers = covers.then(async () => {
    try {
      await after?.();
      const cover = await shelfCover(book);
      if (!cover) return;
      await setCover(record.id, cover);
      record.cover = cover;
      coverDrawn(record);
    } finally {
      if (!keepOpen) book.destroy?.();
    }
  }).catch((e) => jlog(`library: storing the cover of ${record.title} failed ${e?.message ?? e}`));
}

async function shelfCover(book) {
  const cover = await coverOf(book);
  if (!cover) return null;
  try {
    const image = await createImageBitmap(cover);
    const scale = Math.min(1, COVER_HEIGHT / image.height);
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(image.width * scale));
    canvas.height = Math.max(1, Math.round(image.height * scale));
    canvas.getContext("2d").drawImage(image, 0, 0, canvas.width, canvas.height);
    image.close();
    return await new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.85));
  } catch {
    return null;
  }
}

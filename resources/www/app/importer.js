// Books handed over by the shell (the import chooser, "Open With", the command line) are fetched
// from the local server's /import/ copy, read once for their title, author and cover, and kept
// in the library. One book at a time, so a large selection never holds several files in memory.
import { addBook, getBook } from "./library_db.js";
import { contentId, formatOf, makeRecord } from "./library_records.js";
import { coverOf, openBookFile } from "./book_open.js";

const COVER_HEIGHT = 360;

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

export class ImportError extends Error {}

// A file the shell copied into its import folder. Resolves with the stored record (an earlier
// record of the same content is kept as it is).
export async function importEntry(entry) {
  const name = String(entry?.name ?? "");
  if (!formatOf(name)) throw new ImportError(`不支持的文件类型：${name}`);
  const answer = await fetch(String(entry.url));
  if (!answer.ok) throw new ImportError(`读取导入的文件失败（${answer.status}）：${name}`);
  return importBlob(name, await answer.blob());
}

// A book file in memory (a download from a catalogue), named with its extension.
export async function importBlob(name, blob) {
  const format = formatOf(name);
  if (!format) throw new ImportError(`不支持的文件类型：${name}`);
  if (!blob.size) throw new ImportError(`文件是空的：${name}`);
  const id = await contentId(await blob.arrayBuffer());
  const known = await getBook(id);
  if (known) return { record: known, added: false, blob };
  let book;
  try {
    book = await openBookFile(blob, name, format);
  } catch (e) {
    throw new ImportError(`无法读取这本书：${name}（${e?.message ?? e}）`);
  }
  try {
    const record = makeRecord({ id, fileName: name, format, size: blob.size, metadata: book.metadata, now: Date.now() });
    record.cover = await shelfCover(book);
    await addBook(record, blob);
    return { record, added: true, blob };
  } finally {
    book.destroy?.();
  }
}

// Keeps a book handed over in the library from the shell's copy, in a worker of its own: the
// whole file is fetched into memory the engine holds for as long as anything can reach the
// blob, and in the page that lasts until a full garbage collection; the worker's blobs go when
// the page ends it. Message { url, size, name, record } → { ok: true } or { error }.
import { fetchCopy } from "./import_copy.js";
import { addBook } from "./library_db.js";

self.onmessage = async ({ data }) => {
  const { url, size, name, record } = data;
  try {
    const blob = await (await fetchCopy(url, name)).blob();
    if (blob.size !== size) throw new Error(`导入的文件不完整：${name}`);
    await addBook(record, blob);
    self.postMessage({ ok: true });
  } catch (e) {
    self.postMessage({ error: e?.message ?? String(e) });
  }
};

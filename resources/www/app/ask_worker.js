// The nearest passages to a question, off the page's thread: the worker reads the book's vectors
// from the library's database once (then only those embedded since) and keeps them in one table.
// Message { id, bookId, done, query, k } → { id, nearest: [{ n, score }], count, bytes, loadMs,
// searchMs } or { id, error }; a message without a query reads the vectors in and finds nothing.
import { VectorTable } from "./ask_vectors.js";
import { DB_NAME, PASSAGES } from "./library_db.js";

const CHUNK = 2000;
let bookId = null;
let table = new VectorTable();
let loaded = 0;
let opening = null;

function database() {
  opening ??= new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME);
    request.onsuccess = () => {
      request.result.onversionchange = () => {
        request.result.close();
        opening = null;
      };
      resolve(request.result);
    };
    request.onerror = () => reject(request.error);
  });
  return opening;
}

async function readFrom(book, from, to) {
  const db = await database();
  return new Promise((resolve, reject) => {
    const request = db.transaction(PASSAGES, "readonly").objectStore(PASSAGES)
      .getAll(IDBKeyRange.bound([book, from], [book, to - 1]));
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// Vectors of passages loaded..done-1, in order; passages are embedded in order, so they all have one.
async function catchUp(book, done) {
  if (book !== bookId || done < loaded) {
    bookId = book;
    table = new VectorTable();
    loaded = 0;
  }
  while (loaded < done) {
    const passages = await readFrom(book, loaded, Math.min(done, loaded + CHUNK));
    if (!passages.length) break;
    for (const passage of passages) {
      if (!passage.vector) throw new Error(`passage ${passage.n} has no vector`);
      table.append(passage.vector);
    }
    loaded += passages.length;
  }
}

self.onmessage = async ({ data }) => {
  const { id, bookId: book, done, query, k } = data;
  try {
    const started = performance.now();
    await catchUp(book, done);
    const searched = performance.now();
    // Without a query the vectors are only read in, ahead of the first question.
    const nearest = query ? table.nearest(query, k) : [];
    self.postMessage({ id, nearest, count: table.count, bytes: table.bytes, loadMs: searched - started, searchMs: performance.now() - searched });
  } catch (e) {
    self.postMessage({ id, error: e?.message ?? String(e) });
  }
};

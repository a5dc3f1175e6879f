// The nearest passages to a question, off the page's thread: the worker reads the book's vectors
// from the library's database once (then only those embedded since) and keeps them in one table.
// Message { id, bookId, done, query, k } → { id, nearest: [{ n, score }], count, bytes, loadMs,
// searchMs } or { id, error }; a message without a query reads the vectors in and finds nothing.
import { VectorTable } from "./ask_vectors.js";
import { PASSAGES, transaction } from "./library_db.js";

const CHUNK = 2000;
let bookId = null;
let table = new VectorTable();
let loaded = 0;

function readFrom(book, from, to) {
  return transaction([PASSAGES], "readonly", (passages) => passages.getAll(IDBKeyRange.bound([book, from], [book, to - 1])));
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

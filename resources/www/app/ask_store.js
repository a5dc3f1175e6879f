// A book's index in the library's database: its passages (text, place, chapter and, once
// embedded, the vector) under [bookId, n], and one record of how far indexing got:
// { bookId, model, total, done, status } with status "indexing" (passages stored, the first
// `done` embedded), "done" or "cancelled". Removing the book removes both (library_db.js).
import { ASK_INDEX, PASSAGES, passagesOf, transaction } from "./library_db.js";

export function getIndex(bookId) {
  return transaction([ASK_INDEX], "readonly", (index) => index.get(bookId));
}

export function putIndex(state) {
  return transaction([ASK_INDEX], "readwrite", (index) => index.put(state));
}

// A fresh index: the book's passages, none embedded yet, replacing whatever was there.
export function startIndex(state, passages) {
  return transaction([PASSAGES, ASK_INDEX], "readwrite", (store, index) => {
    store.delete(passagesOf(state.bookId));
    for (const passage of passages) store.put(passage);
    index.put(state);
  });
}

// Passages from..to-1 of a book, in order.
export function readPassages(bookId, from, to) {
  return transaction([PASSAGES], "readonly", (store) => store.getAll(IDBKeyRange.bound([bookId, from], [bookId, to - 1])));
}

export function readPassage(bookId, n) {
  return transaction([PASSAGES], "readonly", (store) => store.get([bookId, n]));
}

// Embedded passages and the progress they make, in one transaction: a restart finds either both
// or neither.
export function storeEmbedded(passages, state) {
  return transaction([PASSAGES, ASK_INDEX], "readwrite", (store, index) => {
    for (const passage of passages) store.put(passage);
    index.put(state);
  });
}

// The passages of one section, in order (a chapter's summary).
export async function sectionPassages(bookId, section, total) {
  const all = await transaction([PASSAGES], "readonly", (store) => store.getAll(passagesOf(bookId), total || undefined));
  return all.filter((p) => p.section === section);
}

// The library in IndexedDB: book records (listed on the shelf) apart from the book files (read
// only to open a book), so that showing the shelf never loads a whole library; the reading
// state apart from both, since it is written at every page turn; the bookmarks and
// highlights of every book, found by their book; and each book's index for asking it questions
// (its passages with their vectors, and how far indexing got), kept by book.
const DB_NAME = "lanjuan-library";
const BOOKS = "books";
const FILES = "files";
const READING = "reading";
const NOTES = "notes";
const NOTES_BY_BOOK = "book";
export const PASSAGES = "passages";
export const ASK_INDEX = "askIndex";

let opening = null;

function database() {
  opening ??= new Promise((resolve, reject) => {
    // Version 2 added the notes, version 3 the books' indexes; an older library keeps its books.
    const request = indexedDB.open(DB_NAME, 3);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(BOOKS)) db.createObjectStore(BOOKS, { keyPath: "id" });
      if (!db.objectStoreNames.contains(FILES)) db.createObjectStore(FILES, { keyPath: "id" });
      if (!db.objectStoreNames.contains(READING)) db.createObjectStore(READING, { keyPath: "id" });
      if (!db.objectStoreNames.contains(NOTES)) db.createObjectStore(NOTES, { keyPath: "id" }).createIndex(NOTES_BY_BOOK, "bookId");
      if (!db.objectStoreNames.contains(PASSAGES)) db.createObjectStore(PASSAGES, { keyPath: ["bookId", "n"] });
      if (!db.objectStoreNames.contains(ASK_INDEX)) db.createObjectStore(ASK_INDEX, { keyPath: "bookId" });
    };
    // Another window of the kernel still holding an older version lets go when asked.
    request.onblocked = () => {};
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


// Runs work on the stores in one transaction and resolves once it has committed; a failed or
// aborted write rejects, so the caller can tell the user.
export async function transaction(stores, mode, work) {
  const db = await database();
  const tx = db.transaction(stores, mode);
  const result = work(...stores.map((s) => tx.objectStore(s)));
  await new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onerror = (event) => reject(tx.error ?? event.target?.error ?? new Error("写入书库失败"));
    tx.onabort = () => reject(tx.error ?? new Error("写入书库被中止"));
  });
  const value = (r) => (r instanceof IDBRequest ? r.result : r);
  return Array.isArray(result) ? result.map(value) : value(result);
}

// Records with their reading state ({ progress, position, openedAt }) folded in.
export async function listBooks() {
  const [records, states] = await transaction([BOOKS, READING], "readonly", (books, reading) => [books.getAll(), reading.getAll()]);
  const byId = new Map(states.map((s) => [s.id, s]));
  return records.map((r) => ({ ...r, ...byId.get(r.id) }));
}

export async function getBook(id) {
  const [record, state] = await transaction([BOOKS, READING], "readonly", (books, reading) => [books.get(id), reading.get(id)]);
  return record ? { ...record, ...state } : undefined;
}

export function putReadingState(id, { progress, position, openedAt }) {
  return transaction([READING], "readwrite", (reading) => reading.put({ id, progress, position, openedAt }));
}

export async function getFile(id) {
  const entry = await transaction([FILES], "readonly", (files) => files.get(id));
  return entry?.blob ?? null;
}

export function addBook(record, blob) {
  return transaction([BOOKS, FILES], "readwrite", (books, files) => {
    books.put(record);
    files.put({ id: record.id, blob });
  });
}

// The shelf's cover of a stored book, drawn after the book was added; a book removed meanwhile
// stays removed.
export function setCover(id, cover) {
  return transaction([BOOKS], "readwrite", (books) => {
    books.get(id).onsuccess = (event) => {
      const record = event.target.result;
      if (record) books.put({ ...record, cover });
    };
  });
}

// All passages of a book: their keys are [bookId, n].
export const passagesOf = (bookId) => IDBKeyRange.bound([bookId, 0], [bookId, Infinity]);

export function removeBook(id) {
  return transaction([BOOKS, FILES, READING, NOTES, PASSAGES, ASK_INDEX], "readwrite", (books, files, reading, notes, passages, index) => {
    books.delete(id);
    files.delete(id);
    reading.delete(id);
    passages.delete(passagesOf(id));
    index.delete(id);
    notes.index(NOTES_BY_BOOK).openKeyCursor(IDBKeyRange.only(id)).onsuccess = (event) => {
      const cursor = event.target.result;
      if (!cursor) return;
      notes.delete(cursor.primaryKey);
      cursor.continue();
    };
  });
}

export function listNotes(bookId) {
  return transaction([NOTES], "readonly", (notes) => notes.index(NOTES_BY_BOOK).getAll(IDBKeyRange.only(bookId)));
}

export function putNote(note) {
  return transaction([NOTES], "readwrite", (notes) => notes.put(note));
}

export function deleteNote(id) {
  return transaction([NOTES], "readwrite", (notes) => notes.delete(id));
}


// Indexing the open book: its sections' text cut into passages (passages.js) with their places
// (CFIs) and chapters, stored at once, then embedded in batches by the local embedding model and
// stored batch by batch with the progress, so that indexing goes on where it stopped after a
// restart. The next batch is asked for while the last one is stored.
import { jlog } from "../shared.js";
import { locate, splitPassages } from "./passages.js";
import { embed, serverFor } from "./ask_model.js";
import { getIndex, putIndex, readPassages, startIndex, storeEmbedded } from "./ask_store.js";

export const BATCH = 16;
// The indexing gives the page back to input and painting this often while it reads the book.
const SLICE_MS = 40;

const BLOCK = /^(p|div|li|h[1-6]|blockquote|pre|td|th|dt|dd|figcaption|caption|section|article|aside|header|footer|tr|table|ul|ol|dl|figure|body|html|hr|br)$/i;
const HEADING = /^h[1-6]$/i;

// A section's text nodes, their joined text and its blocks ({ start, end, heading }) as
// passages.js wants them: each run of text nodes under the same nearest block element.
export function sectionText(doc) {
  const nodes = [];
  const blocks = [];
  let whole = "";
  let owner = null;
  const walker = doc.createTreeWalker(doc.body ?? doc.documentElement, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => {
      if (node.nodeType === Node.TEXT_NODE) return NodeFilter.FILTER_ACCEPT;
      return /^(script|style|rt|rp)$/i.test(node.localName) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
    },
  });
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    let block = node.parentElement;
    while (block && !BLOCK.test(block.localName)) block = block.parentElement;
    if (block !== owner || !blocks.length) {
      owner = block;
      const heading = Boolean(block && (HEADING.test(block.localName) || block.getAttribute?.("role") === "heading"));
      blocks.push({ start: whole.length, end: whole.length, heading });
    }
    nodes.push(node);
    whole += node.nodeValue;
    blocks[blocks.length - 1].end = whole.length;
  }
  return { nodes, whole, blocks };
}

// Every passage of the book: { bookId, n, section, cfi, chapter, text }.
async function bookPassages(view, bookId, { signal, onSection }) {
  const passages = [];
  const sections = view.book.sections;
  let slice = performance.now();
  for (let index = 0; index < sections.length; index += 1) {
    if (signal.aborted) return null;
    onSection(index, sections.length);
    const doc = await sections[index].createDocument?.();
    if (!doc) continue;
    const { nodes, whole, blocks } = sectionText(doc);
    const texts = nodes.map((n) => n.nodeValue);
    for (const passage of splitPassages(whole, blocks)) {
      const range = doc.createRange();
      const [startNode, startOffset] = locate(texts, passage.start, false);
      const [endNode, endOffset] = locate(texts, passage.end, true);
      range.setStart(nodes[startNode], startOffset);
      range.setEnd(nodes[endNode], endOffset);
      const chapter = view.getProgressOf?.(index, range)?.tocItem?.label?.trim() || passage.chapter;
      passages.push({ bookId, n: passages.length, section: index, cfi: view.getCFI(index, range), chapter, text: passage.text });
    }
    if (performance.now() - slice > SLICE_MS) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      slice = performance.now();
    }
  }
  return passages;
}

// Indexes the book open in view. onProgress({ phase: "reading"|"embedding", done, total }).
// Resolves with the final state; a cancel (signal) stores "cancelled"; a closed book or a
// failure leaves the state as it was for the next run (a failure rejects).
export async function indexBook({ view, bookId, signal, onProgress }) {
  let state = await getIndex(bookId);
  if (state?.status === "done") return state;
  // The embedding server is asked for first: without it nothing else is worth doing.
  let server = await serverFor("embed", state?.model ?? "");
  if (signal.aborted) return state;
  if (!state || state.model !== server.model) {
    const started = performance.now();
    const passages = await bookPassages(view, bookId, { signal, onSection: (done, total) => onProgress({ phase: "reading", done, total }) });
    if (!passages) return state;
    // A book without text (a comic, scanned pages) has an index of nothing, and it is done.
    state = { bookId, model: server.model, total: passages.length, done: 0, status: passages.length ? "indexing" : "done", startedAt: Date.now() };
    await startIndex(state, passages);
    jlog(`ask: ${passages.length} passages in ${view.book.sections.length} sections after ${Math.round(performance.now() - started)} ms`);
  } else if (state.status !== "indexing") {
    state = { ...state, status: "indexing" };
    await putIndex(state);
  }
  onProgress({ phase: "embedding", done: state.done, total: state.total });
  jlog(`ask: indexing ${state.done}/${state.total} with ${server.model}${state.done ? " (resumed)" : ""}`);
  const started = performance.now();
  const startDone = state.done;
  // One batch: its passages read back, the server asked again (it may have been unloaded or
  // moved while idle), the vectors.
  const batch = async (from) => {
    const passages = await readPassages(bookId, from, Math.min(state.total, from + BATCH));
    server = await serverFor("embed", state.model);
    const vectors = await embed(server, passages.map((p) => p.text), signal);
    return passages.map((p, k) => ({ ...p, vector: vectors[k] }));
  };
  const quiet = (promise) => promise.catch((e) => ({ error: e }));
  let pending = state.done < state.total ? quiet(batch(state.done)) : null;
  while (pending) {
    const embedded = await pending;
    if (signal.aborted) break;
    if (embedded.error) throw embedded.error;
    const done = state.done + embedded.length;
    pending = done < state.total ? quiet(batch(done)) : null;
    state = { ...state, done, status: done >= state.total ? "done" : "indexing" };
    await storeEmbedded(embedded, state);
    onProgress({ phase: "embedding", done, total: state.total });
    jlog(`ask: indexed ${done}/${state.total}`);
  }
  if (signal.aborted) {
    if (signal.reason === "cancel") {
      state = { ...state, status: "cancelled" };
      await putIndex(state);
    }
    jlog(`ask: indexing stopped at ${state.done}/${state.total}${signal.reason === "cancel" ? " (cancelled)" : ""}`);
    return state;
  }
  const seconds = (performance.now() - started) / 1000;
  jlog(`ask: index done ${state.total} passages, ${state.total - startDone} embedded in ${seconds.toFixed(2)} s`);
  return state;
}

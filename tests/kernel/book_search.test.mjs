import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const { excerptOf, findInTexts, placeAt, searchSections } = await servedModule("app/book_search.js");

// Where each hit starts and ends, as [text, offset, text, offset].
const hitsOf = ({ count, places }) => Array.from({ length: count }, (_, k) => placeAt(places, k));
const places = (found) => hitsOf(found).map((h) => [h.startIndex, h.startOffset, h.endIndex, h.endOffset]);
// The excerpt of each hit, from the joined text.
const excerpts = (texts, query) => {
  const found = findInTexts(texts, query);
  return hitsOf(found).map((h) => excerptOf(found.whole, h.start, h.end));
};

test("hits are found as written, also across text nodes, and mapped back to their nodes", () => {
  const cases = [
    ["Chinese without word splitting", ["第一章 山雨欲来，山雨落下。"], "山雨", [[0, 4, 0, 6], [0, 9, 0, 11]]],
    ["a phrase split by an inline element", ["远处", "山", "雨声"], "山雨", [[1, 0, 2, 1]]],
    ["a hit ending exactly at a node's end", ["看山雨", "。"], "山雨", [[0, 1, 0, 3]]],
    ["a hit beginning exactly at a node's start", ["看", "山雨"], "山雨", [[1, 0, 1, 2]]],
    ["empty nodes on the way", ["", "山", "", "雨", ""], "山雨", [[1, 0, 3, 1]]],
    ["Latin text case-folded", ["The Rain", " and rain"], "RAIN", [[0, 4, 0, 8], [1, 5, 1, 9]]],
    ["hits do not overlap", ["啊啊啊啊啊"], "啊啊", [[0, 0, 0, 2], [0, 2, 0, 4]]],
    ["the query's surrounding blanks are ignored", ["溪声"], "  溪声 ", [[0, 0, 0, 2]]],
    ["nothing for an empty query", ["山雨"], "   ", []],
    ["nothing when absent", ["山雨"], "雨山", []],
  ];
  for (const [name, texts, query, want] of cases) assert.deepEqual(places(findInTexts(texts, query)), want, name);
  // Offsets in the joined text, from which the excerpts are cut.
  assert.deepEqual(hitsOf(findInTexts(["远处", "山", "雨声"], "山雨")).map((h) => [h.start, h.end]), [[2, 4]]);
});

test("a hit's excerpt holds the match and its context, shortened with ellipses", () => {
  const long = "甲".repeat(100);
  const [hit] = excerpts([`${long}山雨\n\n  ${long}`], "山雨");
  assert.equal(hit.match, "山雨");
  assert.equal(hit.pre, `…${"甲".repeat(24)}`);
  assert.equal(hit.post, ` ${"甲".repeat(23)}…`);
  assert.deepEqual(excerpts(["看", "山雨", "来"], "山雨"), [{ pre: "看", match: "山雨", post: "来" }]);
  // The excerpt keeps the book's case, while the search folds it.
  assert.equal(excerpts(["Rain"], "rain")[0].match, "Rain");
});

test("sections are searched in order with their progress, and a search stops when aborted", async () => {
  const book = [["山雨"], null, ["无"], ["山雨", "山雨"]];
  const seen = [];
  for await (const step of searchSections(book.length, async (i) => (book[i] ? { texts: book[i], context: i } : null), "山雨")) {
    seen.push([step.index, step.count, step.context, step.progress]);
  }
  assert.deepEqual(seen, [[0, 1, 0, 0.25], [1, 0, null, 0.5], [2, 0, 2, 0.75], [3, 2, 3, 1]]);

  const stop = new AbortController();
  const loaded = [];
  for await (const step of searchSections(4, async (i) => (loaded.push(i), { texts: ["山雨"] }), "山雨", { signal: stop.signal })) {
    if (step.index === 1) stop.abort();
  }
  assert.deepEqual(loaded, [0, 1]);
});

// Search in a book: the text of each section, as the text nodes of its document, searched for
// the query as written. Chinese needs no word splitting: 「山雨」 is found wherever the two
// characters stand together, also across an inline element's boundary. Free of the page, so the
// kernel's unit tests run it in Node.

// Characters of context on each side of a hit in the result list.
export const CONTEXT = 24;

// Case is folded only where folding keeps every character's length, so offsets in the folded
// text are offsets in the book's text.
function fold(text) {
  const lower = text.toLowerCase();
  return lower.length === text.length ? lower : text;
}

// The context of a hit at start..end of a section's joined text, for the result list.
export function excerptOf(whole, start, end) {
  const squash = (s) => s.replace(/\s+/g, " ");
  const before = squash(whole.slice(Math.max(0, start - CONTEXT * 2), start)).trimStart();
  const after = squash(whole.slice(end, end + CONTEXT * 2)).trimEnd();
  return {
    pre: (before.length > CONTEXT ? "…" : "") + before.slice(-CONTEXT),
    match: whole.slice(start, end),
    post: after.slice(0, CONTEXT) + (after.length > CONTEXT ? "…" : ""),
  };
}

// The numbers kept per hit in a search's places: where it starts and ends as (text index, offset)
// in the texts, and as offsets start..end in the texts joined.
export const PLACE_FIELDS = 6;

// Every hit of query in the texts (one string per text node), in order, as `count` rows of
// PLACE_FIELDS numbers in `places` (a common word has tens of thousands of hits: numbers in one
// array, not an object each); `whole` is the texts joined, from which excerptOf makes a hit's
// context when it is shown. Hits do not overlap.
export function findInTexts(texts, query) {
  const whole = texts.join("");
  const needle = fold(String(query ?? "").trim());
  if (!needle) return { whole, count: 0, places: new Int32Array(0) };
  const haystack = fold(whole);
  const found = [];
  // Start offset of each text in the joined string, walked forward as hits advance.
  let text = 0;
  let textStart = 0;
  const advance = (offset, atEnd) => {
    while (text < texts.length - 1 && (atEnd ? offset > textStart + texts[text].length : offset >= textStart + texts[text].length)) {
      textStart += texts[text].length;
      text += 1;
    }
  };
  for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.length)) {
    const end = at + needle.length;
    advance(at, false);
    found.push(text, at - textStart);
    advance(end, true);
    found.push(text, end - textStart, at, end);
  }
  return { whole, count: found.length / PLACE_FIELDS, places: Int32Array.from(found) };
}

// Hit k of a search's places as { startIndex, startOffset, endIndex, endOffset, start, end }.
export function placeAt(places, k) {
  const row = places.subarray(k * PLACE_FIELDS, (k + 1) * PLACE_FIELDS);
  return { startIndex: row[0], startOffset: row[1], endIndex: row[2], endOffset: row[3], start: row[4], end: row[5] };
}

// Searches the sections one after another. textsOf(index) resolves with a section's texts and
// whatever the caller needs to turn a hit into a place (its document), or null for a section
// without text. Yields { index, count, places, whole, context, progress } for every section
// searched, so that a long book shows its progress; stops early when signal is aborted.
export async function* searchSections(count, textsOf, query, { signal } = {}) {
  for (let index = 0; index < count; index += 1) {
    if (signal?.aborted) return;
    const section = await textsOf(index);
    const { whole, count: hits, places } = findInTexts(section?.texts ?? [], query);
    yield { index, count: hits, places, whole, context: section?.context ?? null, progress: (index + 1) / count };
  }
}

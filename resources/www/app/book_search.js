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

// Every hit of query in the texts (one string per text node), in order: where it starts and
// ends as (text index, offset), and as offsets start..end in whole, the texts joined (from which
// excerptOf makes its context when it is shown). Hits do not overlap.
export function findInTexts(texts, query) {
  const whole = texts.join("");
  const needle = fold(String(query ?? "").trim());
  if (!needle) return { whole, hits: [] };
  const haystack = fold(whole);
  const hits = [];
  // Start offset of each text in the joined string, walked forward as hits advance.
  let text = 0;
  let textStart = 0;
  const locate = (offset, atEnd) => {
    while (text < texts.length - 1 && (atEnd ? offset > textStart + texts[text].length : offset >= textStart + texts[text].length)) {
      textStart += texts[text].length;
      text += 1;
    }
    return [text, offset - textStart];
  };
  for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.length)) {
    const [startIndex, startOffset] = locate(at, false);
    const [endIndex, endOffset] = locate(at + needle.length, true);
    hits.push({ startIndex, startOffset, endIndex, endOffset, start: at, end: at + needle.length });
  }
  return { whole, hits };
}

// Searches the sections one after another. textsOf(index) resolves with a section's texts and
// whatever the caller needs to turn a hit into a place (its document), or null for a section
// without text. Yields { index, hits, whole, context, progress } for every section searched, so
// that a long book shows its progress; stops early when signal is aborted.
export async function* searchSections(count, textsOf, query, { signal } = {}) {
  for (let index = 0; index < count; index += 1) {
    if (signal?.aborted) return;
    const section = await textsOf(index);
    const { whole, hits } = findInTexts(section?.texts ?? [], query);
    yield { index, hits, whole, context: section?.context ?? null, progress: (index + 1) / count };
  }
}

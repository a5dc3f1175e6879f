// A book's text cut into passages for its index: a passage is a few sentences of one chapter,
// small enough for the embedding model to take whole. Sentences are never cut unless one alone
// is too long, and no passage runs across a heading (a chapter's start) or a section. Free of the
// page, so the kernel's unit tests run it in Node.

// Sizes in estimated tokens. The embedding server takes at most 512 tokens an input; a passage
// stays well under that, since the estimate is rough for Latin text.
export const PASSAGE_TARGET = 160;
export const PASSAGE_MAX = 300;

// A CJK character, a run of other letters and digits, or any other visible character.
const TOKENISH = /[\u2e80-\u9fff\uf900-\ufaff\u3040-\u30ff\uac00-\ud7af]|(?:(?![\u2e80-\u9fff\uf900-\ufaff\u3040-\u30ff\uac00-\ud7af])[\p{L}\p{N}])+|\S/gu;
const CJK = /^[\u2e80-\u9fff\uf900-\ufaff\u3040-\u30ff\uac00-\ud7af]$/u;
const WORD = /^[\p{L}\p{N}]+$/u;

// Tokens as a BERT-style tokenizer roughly counts them: a CJK character or a punctuation mark is
// one, a Latin word one per four letters.
export function tokenWeight(text) {
  let weight = 0;
  for (const [piece] of String(text).matchAll(TOKENISH)) {
    weight += !CJK.test(piece) && WORD.test(piece) ? Math.ceil(piece.length / 4) : 1;
  }
  return weight;
}

// A sentence ends after 。！？!?… (and closing quotes or brackets right after them), or after a
// full stop followed by a blank, a closing mark or the end (so 3.14 and example.org stay whole).
const SENTENCE_END = /(?:[。！？!?…]+|\.(?=[\s"'”’)\]」』）]|$))[”’"'」』）)\]》〉]*/gu;
// Where an over-long sentence may be cut: after a clause mark.
const CLAUSE_END = /[，,、；;：:—]+[”’"'」』）)\]]*/gu;

// Sentences of text[start, end) as [start, end] pairs covering it, in order.
export function sentencesOf(text, start = 0, end = text.length) {
  const out = [];
  const part = text.slice(start, end);
  let from = 0;
  for (const match of part.matchAll(SENTENCE_END)) {
    const to = match.index + match[0].length;
    if (to > from) out.push([start + from, start + to]);
    from = to;
  }
  if (from < part.length) out.push([start + from, end]);
  return out;
}

// An over-long piece cut at clause marks, and where there are none, at every `max` tokens.
function cutLong(text, [start, end], max) {
  const pieces = [];
  let from = start;
  let weight = 0;
  let lastClause = -1;
  const marks = new Set();
  for (const match of text.slice(start, end).matchAll(CLAUSE_END)) marks.add(start + match.index + match[0].length);
  for (let at = start; at < end;) {
    const char = String.fromCodePoint(text.codePointAt(at));
    const next = at + char.length;
    weight += tokenWeight(char) || 0;
    if (marks.has(next)) lastClause = next;
    if (weight >= max) {
      const cut = lastClause > from ? lastClause : next;
      pieces.push([from, cut]);
      from = cut;
      weight = tokenWeight(text.slice(from, next));
      lastClause = -1;
    }
    at = next;
  }
  if (from < end) pieces.push([from, end]);
  return pieces;
}

// Blanks at the ends of a range do not belong to it.
function trimmed(text, [start, end]) {
  while (start < end && /\s/.test(text[start])) start += 1;
  while (end > start && /\s/.test(text[end - 1])) end -= 1;
  return [start, end];
}

// Passages of one section. whole: the section's text (its text nodes joined); blocks: the
// section's block elements in order as { start, end, heading } offsets into whole, heading true
// for a heading (a chapter's or a part's title). Returns [{ start, end, chapter, text }]: where
// the passage lies in whole, the text of the heading it comes under ("" before the first), and
// the text it is embedded and quoted with (blanks squashed, a line per block). A heading begins a new
// passage, which goes on with the text after it; a passage ends at the first sentence end past
// `target` tokens and never grows past `max`; the end of a paragraph ends a passage that is
// already well under way.
export function splitPassages(whole, blocks, { target = PASSAGE_TARGET, max = PASSAGE_MAX } = {}) {
  const passages = [];
  let chapter = "";
  let current = null;
  let block = -1;
  const flush = () => {
    if (current) {
      // Each block's part on a line of its own, so a heading does not run into its text.
      const text = current.parts.map(([a, b]) => whole.slice(a, b).replace(/\s+/g, " ").trim()).filter(Boolean).join("\n");
      const [start, end] = trimmed(whole, [current.start, current.end]);
      if (end > start && tokenWeight(text) > 0) passages.push({ start, end, chapter: current.chapter, text });
    }
    current = null;
  };
  const add = ([start, end], weight) => {
    if (current && current.weight + weight > max) flush();
    current ??= { start, end, weight: 0, chapter, parts: [] };
    const last = current.parts[current.parts.length - 1];
    if (last && last.block === block) last[1] = end;
    else current.parts.push(Object.assign([start, end], { block }));
    current.end = end;
    current.weight += weight;
    if (current.weight >= target) flush();
  };
  for (const [at, { start: from, end: to, heading }] of blocks.entries()) {
    const [start, end] = trimmed(whole, [from, to]);
    if (end <= start) continue;
    block = at;
    if (heading) {
      flush();
      chapter = whole.slice(start, end).replace(/\s+/g, " ");
      add([start, end], 0);
      current.weight = tokenWeight(whole.slice(start, end));
      continue;
    }
    for (const sentence of sentencesOf(whole, start, end)) {
      const weight = tokenWeight(whole.slice(sentence[0], sentence[1]));
      if (weight > max) for (const piece of cutLong(whole, sentence, max)) add(piece, tokenWeight(whole.slice(piece[0], piece[1])));
      else add(sentence, weight);
    }
    if (current && current.weight >= target * 0.6) flush();
  }
  flush();
  return passages;
}

// Where each offset of the joined text lies in the texts (one string per text node), as
// [text index, offset in it]. An offset at a boundary belongs to the text it starts (atEnd
// false) or to the one it ends (atEnd true), so a range never begins at a text's very end nor
// ends at a text's very start.
export function locate(texts, offset, atEnd = false) {
  let index = 0;
  let start = 0;
  while (index < texts.length - 1) {
    const length = texts[index].length;
    if (atEnd ? offset <= start + length : offset < start + length) break;
    start += length;
    index += 1;
  }
  return [index, offset - start];
}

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
// for a heading (a chapter's or a part's title). Returns [{ start, end, chapter }], chapter being
// the text of the heading the passage comes under ("" before the first). A heading begins a new
// passage, which goes on with the text after it; a passage ends at the first sentence end past
// `target` tokens and never grows past `max`; the end of a paragraph ends a passage that is
// already well under way.
export function splitPassages(whole, blocks, { target = PASSAGE_TARGET, max = PASSAGE_MAX } = {}) {
  const passages = [];
  let chapter = "";
  let current = null;
  const flush = () => {
    if (current) {
      const [start, end] = trimmed(whole, [current.start, current.end]);
      if (end > start && tokenWeight(whole.slice(start, end)) > 0) passages.push({ start, end, chapter: current.chapter });
    }
    current = null;
  };
  const add = ([start, end], weight) => {
    if (current && current.weight + weight > max) flush();
    current ??= { start, end, weight: 0, chapter };
    current.end = end;
    current.weight += weight;
    if (current.weight >= target) flush();
  };
  for (const block of blocks) {
    const [start, end] = trimmed(whole, [block.start, block.end]);
    if (end <= start) continue;
    if (block.heading) {
      flush();
      chapter = whole.slice(start, end).replace(/\s+/g, " ");
      current = { start, end, weight: tokenWeight(whole.slice(start, end)), chapter };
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

// The text a passage is embedded and quoted with: blanks squashed.
export function passageText(whole, { start, end }) {
  return whole.slice(start, end).replace(/\s+/g, " ").trim();
}

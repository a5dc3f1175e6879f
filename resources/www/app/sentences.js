// Read-aloud speaks a book one sentence at a time. Sentences end at Chinese and Western end
// marks, with the closing quotes and brackets that follow them; very long ones are cut at commas
// so that each utterance stays short enough to start quickly and to highlight usefully.

const END = "。！？!?…；;";
const CLOSERS = "”’」』）)】》\"'";
const SOFT = "，、,：:";
export const MAX_SENTENCE = 120;

// Splits text into sentences with their start and end offsets in the text; blank runs are left
// out, so every sentence has something to say.
export function splitSentences(text) {
  const out = [];
  let start = 0;
  const push = (end) => {
    const piece = text.slice(start, end);
    const lead = piece.length - piece.trimStart().length;
    const trimmed = piece.trim();
    if (/[\p{L}\p{N}]/u.test(trimmed)) out.push({ text: trimmed, start: start + lead, end: start + lead + trimmed.length });
    start = end;
  };
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    // A full stop ends a sentence only before a space (not in 3.14 or e.g. file.txt).
    const westernStop = c === "." && (i + 1 === text.length || /\s/.test(text[i + 1]));
    if (END.includes(c) || westernStop || c === "\n") {
      let end = i + 1;
      while (end < text.length && (END.includes(text[end]) || CLOSERS.includes(text[end]) || text[end] === ".")) end += 1;
      push(end);
      i = end - 1;
    } else if (i - start >= MAX_SENTENCE && SOFT.includes(c)) {
      push(i + 1);
    }
  }
  if (start < text.length) push(text.length);
  return out.flatMap((s) => cutHard(s));
}

// A sentence with no end mark and no comma for a long stretch is cut at the limit.
function cutHard(sentence) {
  if (sentence.text.length <= MAX_SENTENCE * 2) return [sentence];
  const pieces = [];
  for (let at = 0; at < sentence.text.length; at += MAX_SENTENCE * 2) {
    const text = sentence.text.slice(at, at + MAX_SENTENCE * 2);
    pieces.push({ text, start: sentence.start + at, end: sentence.start + at + text.length });
  }
  return pieces;
}

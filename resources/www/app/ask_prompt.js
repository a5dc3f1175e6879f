// What is put to the local chat model about the book, and how its answer's citations are read
// back. Free of the page, so the kernel's unit tests run it in Node.
import { tokenWeight } from "./passages.js";

// The chat server's context is 3072 tokens: the passages get this much of it, leaving room for
// the instructions, the question and the answer.
export const PASSAGE_BUDGET = 1800;
export const ANSWER_TOKENS = 700;
// The question is put to the embedding model with the retrieval instruction its model (BGE,
// Chinese) was trained with.
export const QUERY_INSTRUCTION = "为这个句子生成表示以用于检索相关文章：";

const SYSTEM = "你是读书助手。只根据用户给出的书中片段回答问题，用简体中文作答（问题是英文时用英文）。" +
  "每句话用到哪个片段，就在句末写上它的编号，例如 [2]。片段里找不到答案时，直接说书中没有找到，不要编造。";

// The passages that fit the budget, nearest first.
export function withinBudget(passages, budget = PASSAGE_BUDGET) {
  const kept = [];
  let used = 0;
  for (const passage of passages) {
    const weight = tokenWeight(passage.text) + 8;
    if (kept.length && used + weight > budget) break;
    kept.push(passage);
    used += weight;
  }
  return kept;
}

// The chat messages for a question about the book: the passages numbered from 1, each with its
// chapter, then the question. passages: [{ text, chapter }], nearest first.
export function questionMessages(question, passages) {
  const numbered = passages.map((p, k) => `[${k + 1}]${p.chapter ? `（${p.chapter}）` : ""}${p.text}`).join("\n\n");
  return [
    { role: "system", content: SYSTEM },
    { role: "user", content: `书中片段：\n${numbered}\n\n问题：${String(question).trim()}` },
  ];
}

// The answer's text in pieces: { text } and { cite: n } for each citation of passage n (1 to
// count) written as [n], ［n］ or 【n】, several numbers also as [1, 3] or [1][3]. A number
// outside 1..count stays text.
export function citationPieces(answer, count) {
  const pieces = [];
  const text = String(answer ?? "");
  let from = 0;
  const pushText = (t) => {
    if (!t) return;
    const last = pieces[pieces.length - 1];
    if (last && "text" in last) last.text += t;
    else pieces.push({ text: t });
  };
  for (const match of text.matchAll(/[[［【]\s*(\d+(?:\s*[,，、]\s*\d+)*)\s*[\]］】]/gu)) {
    const numbers = match[1].split(/[,，、]/u).map((n) => Number(n.trim()));
    if (!numbers.every((n) => Number.isInteger(n) && n >= 1 && n <= count)) continue;
    pushText(text.slice(from, match.index));
    for (const n of numbers) pieces.push({ cite: n });
    from = match.index + match[0].length;
  }
  pushText(text.slice(from));
  return pieces;
}

// The passages an answer cites, by number, in the order first cited.
export function citedNumbers(answer, count) {
  return [...new Set(citationPieces(answer, count).filter((p) => "cite" in p).map((p) => p.cite))];
}

const hasCJK = (text) => /[\u3400-\u9fff\uf900-\ufaff]/u.test(text);

// The selection's actions: explain it in its context, summarise it, or translate it (Chinese to
// English, anything else to Chinese). Returns { title, messages }.
export function selectionMessages(action, text, context = "") {
  const selected = String(text).trim();
  const around = String(context ?? "").replace(/\s+/g, " ").trim().slice(0, 600);
  if (action === "translate") {
    const toEnglish = hasCJK(selected);
    return {
      title: toEnglish ? "译成英文" : "译成中文",
      messages: [
        { role: "system", content: toEnglish ? "You translate Chinese into natural English. Reply with the translation only."
          : "你是翻译。把用户给的文字译成通顺的简体中文，只回复译文。" },
        { role: "user", content: selected },
      ],
    };
  }
  if (action === "summarize") {
    return {
      title: "概括",
      messages: [
        { role: "system", content: "你是读书助手，用简体中文简明地概括文字的要点。" },
        { role: "user", content: `请概括下面这段文字：\n${selected}` },
      ],
    };
  }
  return {
    title: "解释",
    messages: [
      { role: "system", content: "你是读书助手，用简体中文解释书中文字的意思，简明易懂。" },
      { role: "user", content: around && around !== selected
        ? `请解释「${selected}」在这段文字中的意思：\n${around}` : `请解释这段文字的意思：\n${selected}` },
    ],
  };
}

// "Summarise this chapter": the chapter's passages in the book's order; when they are more than
// the budget takes, passages spread evenly over the chapter. Returns { messages, used, total }.
export function chapterMessages(chapter, passages, budget = PASSAGE_BUDGET) {
  const weights = passages.map((p) => tokenWeight(p.text) + 2);
  const total = weights.reduce((a, b) => a + b, 0);
  // The most passages at even steps over the chapter whose weight fits the budget.
  const spread = (m) => Array.from({ length: m }, (_, i) => Math.floor(((i + 0.5) * passages.length) / m));
  const weightOf = (picked) => picked.reduce((sum, k) => sum + weights[k], 0);
  let m = total > budget ? Math.max(1, Math.floor((passages.length * budget) / total)) : passages.length;
  while (m > 1 && weightOf(spread(m)) > budget) m -= 1;
  const chosen = spread(m);
  const body = chosen.map((k) => passages[k].text).join("\n");
  return {
    used: chosen.length,
    total: passages.length,
    messages: [
      { role: "system", content: "你是读书助手，用简体中文概括章节的内容：主要情节或论点，分几点写，简明扼要。" },
      { role: "user", content: `请概括这一章${chapter ? `「${chapter}」` : ""}${chosen.length < passages.length ? "（以下是从本章中均匀选出的段落）" : ""}：\n${body}` },
    ],
  };
}

import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const { VectorTable, nearest, unit } = await servedModule("app/ask_vectors.js");
const { chapterMessages, citationPieces, citedNumbers, questionMessages, selectionMessages, withinBudget } = await servedModule("app/ask_prompt.js");
const { EventStream, readEvent } = await servedModule("app/ask_stream.js");

test("the nearest rows by cosine come first, ties in their order, at most k", () => {
  const rows = [[1, 0, 0], [0, 1, 0], [0.6, 0.8, 0], [-1, 0, 0], [0.6, 0.8, 0], [0, 0, 5]].map(unit);
  const table = new VectorTable();
  for (const row of rows) table.append(row);
  const at = (q, k) => table.nearest(unit(q), k).map(({ n, score }) => [n, Math.round(score * 100) / 100]);
  assert.deepEqual(at([0, 1, 0], 3), [[1, 1], [2, 0.8], [4, 0.8]]);
  assert.deepEqual(at([1, 0, 0], 2), [[0, 1], [2, 0.6]]);
  assert.deepEqual(at([0, 0, 1], 1), [[5, 1]]);
  assert.deepEqual(at([-1, 0, 0], 10).map(([n]) => n), [3, 1, 5, 2, 4, 0]);
  assert.deepEqual(table.nearest(unit([1, 0, 0]), 0), []);
  assert.deepEqual(nearest(new Float32Array(6), 3, 2, new Float32Array(2), 1), [], "a query of another length finds nothing");
  assert.throws(() => table.append([1, 2]), /vector of 2 numbers/);
});

test("a large table finds what a full sort finds", () => {
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) - 0.5;
  const table = new VectorTable();
  const rows = Array.from({ length: 3000 }, () => unit(Array.from({ length: 16 }, random)));
  for (const row of rows) table.append(row);
  const query = unit(Array.from({ length: 16 }, random));
  const dot = (a, b) => a.reduce((s, v, i) => s + v * b[i], 0);
  const sorted = rows.map((r, n) => ({ n, score: dot(r, query) })).sort((a, b) => b.score - a.score).slice(0, 8);
  assert.deepEqual(table.nearest(query, 8).map((r) => r.n), sorted.map((r) => r.n));
  assert.equal(table.count, 3000);
});

test("the question goes with its passages numbered from 1 and their chapters", () => {
  const [system, user] = questionMessages(" 白鹤叫什么？ ", [{ text: "白鹤名叫雪衣。", chapter: "第三章 归途" }, { text: "山雨。", chapter: "" }]);
  assert.equal(system.role, "system");
  assert.match(system.content, /编号，例如 \[2\]/u);
  assert.equal(user.content, "书中片段：\n[1]（第三章 归途）白鹤名叫雪衣。\n\n[2]山雨。\n\n问题：白鹤叫什么？");
});

test("the passages sent are the nearest that fit the budget, the first always", () => {
  const p = (n) => ({ text: "字".repeat(n) });
  assert.deepEqual(withinBudget([p(50), p(50), p(50)], 120).length, 2);
  assert.deepEqual(withinBudget([p(500), p(10)], 100).length, 1);
  assert.deepEqual(withinBudget([], 100), []);
});

test("citations are read in their written forms and only for passages that were given", () => {
  const cases = [
    ["白鹤名叫雪衣[1]。", [{ text: "白鹤名叫雪衣" }, { cite: 1 }, { text: "。" }]],
    ["见【2】和［3］", [{ text: "见" }, { cite: 2 }, { text: "和" }, { cite: 3 }]],
    ["两处[1, 3]", [{ text: "两处" }, { cite: 1 }, { cite: 3 }]],
    ["连写[1][2]", [{ text: "连写" }, { cite: 1 }, { cite: 2 }]],
    ["没有第九段[9]，也没有[0]和[1,9]", [{ text: "没有第九段[9]，也没有[0]和[1,9]" }]],
    ["", []],
  ];
  for (const [answer, want] of cases) assert.deepEqual(citationPieces(answer, 3), want, answer);
  assert.deepEqual(citedNumbers("先[3]后[1]再[3]", 3), [3, 1]);
});

test("the selection's actions: explain in context, summarise, translate either way", () => {
  const explain = selectionMessages("explain", "山雨", "第一章 山雨欲来风满楼");
  assert.equal(explain.title, "解释");
  assert.match(explain.messages[1].content, /「山雨」在这段文字中的意思：\n第一章 山雨欲来风满楼/u);
  assert.match(selectionMessages("explain", "山雨", "山雨").messages[1].content, /^请解释这段文字的意思：\n山雨$/u);
  assert.equal(selectionMessages("translate", "山雨欲来").title, "译成英文");
  assert.match(selectionMessages("translate", "山雨欲来").messages[0].content, /into natural English/);
  assert.equal(selectionMessages("translate", "The rain is coming.").title, "译成中文");
  assert.equal(selectionMessages("translate", "The rain is coming.").messages[1].content, "The rain is coming.");
  assert.match(selectionMessages("summarize", "一段话").messages[1].content, /概括下面这段文字：\n一段话/u);
});

test("a chapter's summary takes all its passages when they fit, else an even spread within the budget", () => {
  const passages = Array.from({ length: 40 }, (_, k) => ({ text: `第${k}段${"字".repeat(96)}` }));
  const all = chapterMessages("第三章", passages.slice(0, 5), 1800);
  assert.equal(all.used, 5);
  assert.doesNotMatch(all.messages[1].content, /均匀选出/u);
  const spread = chapterMessages("第三章", passages, 1000);
  assert.ok(spread.used >= 8 && spread.used <= 10, `${spread.used} used`);
  assert.match(spread.messages[1].content, /^请概括这一章「第三章」（以下是从本章中均匀选出的段落）/u);
  const numbers = [...spread.messages[1].content.matchAll(/第(\d+)段/gu)].map((m) => Number(m[1]));
  assert.ok(numbers[0] <= 2 && numbers[numbers.length - 1] >= 35, `spread over the chapter: ${numbers}`);
});

test("streamed events are read whole however the text is cut", () => {
  const events = [
    'data: {"choices":[{"index":0,"delta":{"role":"assistant","content":null},"finish_reason":null}]}',
    'data: {"choices":[{"index":0,"delta":{"content":"白鹤"},"finish_reason":null}]}',
    'data: {"choices":[{"index":0,"delta":{"content":"名叫雪衣[1]"},"finish_reason":null}]}',
    'data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]}',
    "data: [DONE]",
  ];
  const whole = events.join("\n\n") + "\n\n";
  for (const step of [1, 3, 7, whole.length]) {
    const stream = new EventStream();
    const read = [];
    for (let at = 0; at < whole.length; at += step) read.push(...stream.push(whole.slice(at, at + step)).map(readEvent));
    assert.equal(read.map((e) => e.text).join(""), "白鹤名叫雪衣[1]", `cut every ${step}`);
    assert.ok(read[read.length - 1].done);
    assert.ok(read[3].finished);
  }
  const crlf = new EventStream();
  assert.deepEqual(crlf.push('data: {"choices":[{"delta":{"content":"a"}}]}\r\n\r\ndata: [DO').map(readEvent), [{ text: "a", finished: false }]);
  assert.deepEqual(crlf.push("NE]\r\n\r\n").map(readEvent), [{ done: true, text: "" }]);
  assert.deepEqual(readEvent('{"error":{"message":"context full"}}'), { error: "context full" });
});

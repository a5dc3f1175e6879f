import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const { PASSAGE_MAX, locate, sentencesOf, splitPassages, tokenWeight } = await servedModule("app/passages.js");

// A section from its blocks: [kind, text] with kind "h" for a heading, "p" for a paragraph;
// the blocks follow one another in the joined text with a blank between them.
function section(blocks) {
  let whole = "";
  const spans = [];
  for (const [kind, text] of blocks) {
    if (whole) whole += "\n";
    spans.push({ start: whole.length, end: whole.length + text.length, heading: kind === "h" });
    whole += text;
  }
  return { whole, blocks: spans };
}
const texts = (_, passages) => passages.map((p) => p.text);
const sentence = (n) => `第${n}句话讲的是山中的雾气慢慢散开了。`;

test("sentences end at Chinese and Latin sentence marks with their closing quotes, not inside numbers or names", () => {
  const cases = [
    ["他说：“走吧。”我们就走了！", ["他说：“走吧。”", "我们就走了！"]],
    ["真的吗？？是的……好。", ["真的吗？？", "是的……", "好。"]],
    ["「山雨欲来。」风满楼", ["「山雨欲来。」", "风满楼"]],
    ["Then he left. Pi is 3.14 here? See example.org now", ["Then he left.", " Pi is 3.14 here?", " See example.org now"]],
    ['"Go." She went.', ['"Go."', " She went."]],
    ["", []],
  ];
  for (const [text, want] of cases) assert.deepEqual(sentencesOf(text).map(([a, b]) => text.slice(a, b)), want, text);
});

test("token estimates count CJK characters one by one and Latin words by their length", () => {
  for (const [text, want] of [["山雨欲来，风满楼。", 9], ["The quick brown fox.", 7], ["2024年", 2], ["  ", 0]]) {
    assert.equal(tokenWeight(text), want, text);
  }
});

test("passages gather whole sentences up to the target and never pass the limit", () => {
  const paragraph = Array.from({ length: 30 }, (_, n) => sentence(n + 1)).join("");
  const sec = section([["p", paragraph]]);
  const passages = splitPassages(sec.whole, sec.blocks, { target: 60, max: 90 });
  assert.ok(passages.length >= 6, `${passages.length} passages`);
  for (const text of texts(sec, passages)) {
    assert.ok(tokenWeight(text) <= 90, text);
    assert.match(text, /^第\d+句话.*。$/u, "whole sentences only");
  }
  // Every sentence is in exactly one passage, in order.
  assert.equal(texts(sec, passages).join(""), paragraph);
});

test("a heading starts a new passage and names the chapter of what follows; passages stay inside their chapter", () => {
  const sec = section([
    ["p", "序言只有一句。"],
    ["h", "第一章 山雨"], ["p", sentence(1)], ["p", sentence(2)],
    ["h", "第二章 溪声"], ["p", sentence(3)],
  ]);
  const passages = splitPassages(sec.whole, sec.blocks, { target: 100, max: 200 });
  assert.deepEqual(passages.map((p) => p.chapter), ["", "第一章 山雨", "第二章 溪声"]);
  assert.deepEqual(texts(sec, passages), ["序言只有一句。", `第一章 山雨\n${sentence(1)}\n${sentence(2)}`, `第二章 溪声\n${sentence(3)}`]);
});

test("the end of a paragraph ends a passage well under way, while short paragraphs gather", () => {
  const long = Array.from({ length: 4 }, (_, n) => sentence(n)).join("");
  const sec = section([["p", long], ["p", "短。"], ["p", "也短。"], ["p", long]]);
  const passages = texts(sec, splitPassages(sec.whole, sec.blocks, { target: 100, max: 200 }));
  assert.deepEqual(passages, [long, `短。\n也短。\n${long}`]);
});

test("an over-long sentence is cut at clause marks, and without any at the limit", () => {
  const clauses = Array.from({ length: 40 }, (_, n) => `第${n}个分句很长很长`).join("，") + "。";
  const noMarks = "山".repeat(700);
  const english = Array.from({ length: 400 }, () => "word").join(" ");
  for (const text of [clauses, noMarks, english]) {
    const sec = section([["p", text]]);
    const passages = splitPassages(sec.whole, sec.blocks);
    assert.ok(passages.length >= 2, `${passages.length} passages`);
    for (const p of texts(sec, passages)) assert.ok(tokenWeight(p) <= PASSAGE_MAX, `${tokenWeight(p)} tokens`);
    assert.equal(texts(sec, passages).join(text === english ? " " : ""), text);
    assert.deepEqual(passages.map((p) => sec.whole.slice(p.start, p.end).trim()), texts(sec, passages), "the places hold the texts");
  }
  const cut = texts(section([["p", clauses]]), splitPassages(clauses, [{ start: 0, end: clauses.length }]));
  for (const p of cut.slice(0, -1)) assert.match(p, /，$/u, "cut after a clause mark");
});

test("English text is split at its sentences", () => {
  const text = "It was a bright cold day in April. The clocks were striking thirteen. Winston slipped quickly through the doors.";
  const sec = section([["h", "Chapter 1"], ["p", text]]);
  const passages = splitPassages(sec.whole, sec.blocks, { target: 12, max: 20 });
  assert.deepEqual(texts(sec, passages), ["Chapter 1\nIt was a bright cold day in April.", "The clocks were striking thirteen.",
    "Winston slipped quickly through the doors."]);
  assert.ok(passages.every((p) => p.chapter === "Chapter 1"));
});

test("blank blocks and blanks at a passage's ends are left out", () => {
  const sec = section([["p", "   "], ["p", "  山雨。  "], ["h", "  "], ["p", "\n"]]);
  const passages = splitPassages(sec.whole, sec.blocks);
  assert.deepEqual(texts(sec, passages), ["山雨。"]);
  assert.equal(sec.whole.slice(passages[0].start, passages[0].end), "山雨。");
});

test("offsets of the joined text are located in their text nodes, ends at the node they close", () => {
  const nodes = ["山雨", "", "欲来", "。"];
  const cases = [[0, false, [0, 0]], [2, false, [2, 0]], [2, true, [0, 2]], [4, true, [2, 2]], [4, false, [3, 0]], [5, true, [3, 1]]];
  for (const [offset, atEnd, want] of cases) assert.deepEqual(locate(nodes, offset, atEnd), want, `${offset} ${atEnd}`);
});

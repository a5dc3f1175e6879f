import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const { MAX_SENTENCE, splitSentences } = await servedModule("app/sentences.js");

const texts = (t) => splitSentences(t).map((s) => s.text);

test("sentences end at Chinese and Western marks, closing quotes included", () => {
  const cases = [
    ["山里很静。雨下了一夜！你听见了吗？", ["山里很静。", "雨下了一夜！", "你听见了吗？"]],
    ["他说：“走吧。”我们就走了。", ["他说：“走吧。”", "我们就走了。"]],
    ["「好！」她笑了……然后呢", ["「好！」", "她笑了……", "然后呢"]],
    ["It rained. Pi is 3.14 today! Really?", ["It rained.", "Pi is 3.14 today!", "Really?"]],
    ["第一行\n第二行", ["第一行", "第二行"]],
    ["   ", []], ["。。！", []], ["", []],
  ];
  for (const [text, want] of cases) assert.deepEqual(texts(text), want, text);
});

test("offsets point at each sentence in the text", () => {
  const text = "  甲乙。 丙丁！\n戊";
  for (const s of splitSentences(text)) assert.equal(text.slice(s.start, s.end), s.text);
});

test("long sentences are cut at commas, and without commas at the limit", () => {
  const clause = "很长的一句话".repeat(5);
  const long = Array(12).fill(clause).join("，") + "。";
  const pieces = splitSentences(long);
  assert.ok(pieces.length > 1);
  for (const p of pieces) assert.ok(p.text.length <= MAX_SENTENCE + clause.length + 1, `${p.text.length}`);
  assert.equal(pieces.map((p) => p.text).join(""), long);
  const solid = "字".repeat(MAX_SENTENCE * 5);
  const cut = splitSentences(solid);
  assert.ok(cut.every((p) => p.text.length <= MAX_SENTENCE * 2));
  assert.equal(cut.map((p) => p.text).join(""), solid);
});

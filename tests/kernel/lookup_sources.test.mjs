import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const { explainPrompt, lookupRequests, lookupSummary, lookupTerm, parseExtract } = await servedModule("app/lookup_sources.js");

test("a term is asked of the four sites, those of its own language first, or of a mirror", () => {
  const zh = lookupRequests("山雨");
  assert.deepEqual(zh.map((r) => r.source.id), ["zh.wiktionary", "zh.wikipedia", "en.wiktionary", "en.wikipedia"]);
  const url = new URL(zh[1].url);
  assert.equal(url.origin + url.pathname, "https://zh.wikipedia.org/w/api.php");
  assert.equal(url.searchParams.get("titles"), "山雨");
  assert.equal(url.searchParams.get("exintro"), "1");
  assert.equal(url.searchParams.get("prop"), "extracts");
  assert.equal(new URL(zh[0].url).searchParams.get("exintro"), null);
  assert.deepEqual(lookupRequests("rain").map((r) => r.source.lang), ["en", "en", "zh", "zh"]);
  const mirrored = lookupRequests("rain", "http://127.0.0.1:8080/");
  assert.ok(mirrored[0].url.startsWith("http://127.0.0.1:8080/en.wiktionary.org/w/api.php?"), mirrored[0].url);
  assert.ok(lookupRequests("rain", "ftp://x")[0].url.startsWith("https://en.wiktionary.org/"));
  assert.equal(lookupTerm("  山雨\n欲来  "), "山雨 欲来");
  assert.equal(lookupTerm("字".repeat(100)).length, 60);
});

test("answers are read for their entry; missing pages, broken answers and blanks give none", () => {
  const cases = [
    [{ query: { pages: [{ title: "山雨", extract: "山中的雨。\n\n\n\n多见于诗。" }] } }, { title: "山雨", text: "山中的雨。\n\n多见于诗。" }],
    [{ query: { pages: { 12: { title: "Rain", extract: "Water falling." } } } }, { title: "Rain", text: "Water falling." }],
    [{ query: { pages: [{ title: "无", missing: true }] } }, null],
    [{ query: { pages: [{ title: "空", extract: "   " }] } }, null],
    [{ query: { pages: [{ title: "<", invalid: true }] } }, null],
    [{ error: { code: "x" } }, null],
    [null, null],
  ];
  for (const [json, want] of cases) assert.deepEqual(parseExtract(json), want, JSON.stringify(json));
});

test("the reader is told offline apart from not found", () => {
  assert.equal(lookupSummary("山雨", [{ entry: { title: "山雨" } }, { unreachable: true }]), "");
  assert.match(lookupSummary("山雨", [{ unreachable: true }, { unreachable: true }]), /连不上.*需要联网/);
  assert.equal(lookupSummary("山雨", [{ unreachable: true }, { entry: null }]), "没有找到「山雨」的词条。");
  assert.match(explainPrompt("山雨", "  远处 山雨欲来 "), /「山雨」在下面这段文字中的意思：\n远处 山雨欲来$/);
  assert.equal(explainPrompt("山雨", "山雨"), "请用简体中文简要解释「山雨」的意思。");
});

import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const {
  contentId, displayText, formatOf, makeRecord, matchesShelfQuery, parseShelfSort, progressLabel, shelfOrder, titleFromFileName, withReadingState,
} = await servedModule("app/library_records.js");

test("file names map to the reader that opens them", () => {
  const cases = [
    ["山中 小记.epub", "epub"], ["A.EPUB", "epub"], ["x.azw3", "mobi"], ["x.azw", "mobi"], ["x.mobi", "mobi"],
    ["x.fb2", "fb2"], ["comic.cbz", "cbz"], ["notes.txt", "text"], ["README.md", "markdown"],
    ["a.markdown", "markdown"], ["paper.pdf", "pdf"], ["SCAN.PDF", "pdf"], ["letter.docx", null], ["page.html", null],
    ["no-extension", null], ["dir.epub/file", null], ["", null], [undefined, null],
  ];
  for (const [name, format] of cases) assert.equal(formatOf(name), format, String(name));
});

test("metadata texts of every shape become one display text", () => {
  const cases = [
    [undefined, ""], [null, ""], ["  林岚 ", "林岚"], [{ zh: "山居笔记", en: "Notes" }, "山居笔记"],
    [{ name: "林岚", role: "aut" }, "林岚"], [[{ name: "甲" }, "乙", ""], "甲、乙"], [{ name: { zh: "丙" } }, "丙"],
    [42, "42"], [{}, ""],
  ];
  for (const [value, text] of cases) assert.equal(displayText(value), text, JSON.stringify(value));
});

test("a record takes its title from the metadata, else from the file name", () => {
  const withMeta = makeRecord({
    id: "ab", fileName: "x.epub", format: "epub", size: 10, metadata: { title: "山居笔记", author: [{ name: "林岚" }] }, now: 5,
  });
  assert.deepEqual(
    [withMeta.title, withMeta.author, withMeta.addedAt, withMeta.progress, withMeta.position], ["山居笔记", "林岚", 5, 0, null]);
  assert.equal(makeRecord({ id: "c", fileName: "我的 笔记.md", format: "markdown", size: 1, metadata: {}, now: 1 }).title, "我的 笔记");
  assert.equal(titleFromFileName(".txt"), ".txt");
});

test("reading state is clamped and keeps the old position when none is given", () => {
  const record = { id: "a", progress: 0.2, position: "epubcfi(/6/2)", openedAt: 0 };
  assert.deepEqual(withReadingState(record, { fraction: 1.7, position: "epubcfi(/6/4)", now: 9 }),
    { id: "a", progress: 1, position: "epubcfi(/6/4)", openedAt: 9 });
  assert.deepEqual(withReadingState(record, { fraction: NaN, position: undefined, now: 3 }),
    { id: "a", progress: 0.2, position: "epubcfi(/6/2)", openedAt: 3 });
});

test("progress labels", () => {
  const cases = [[0, "未读"], [undefined, "未读"], [-1, "未读"], [0.001, "1%"], [0.374, "37%"], [0.99, "99%"], [0.999, "已读完"], [1, "已读完"]];
  for (const [value, label] of cases) assert.equal(progressLabel(value), label, String(value));
});

test("the shelf shows the last read book first, then the newest import", () => {
  const records = [
    { id: "old", openedAt: 0, addedAt: 1 }, { id: "read", openedAt: 50, addedAt: 2 },
    { id: "new", openedAt: 0, addedAt: 9 }, { id: "readLately", openedAt: 80, addedAt: 0 },
  ];
  assert.deepEqual(shelfOrder(records).map((r) => r.id), ["readLately", "read", "new", "old"]);
  assert.equal(records[0].id, "old", "the input is left in its order");
});

test("the shelf sorts by title and author in pinyin order, or by the time added", () => {
  const records = [
    { id: "z", title: "竹林", author: "王维", addedAt: 3 }, { id: "s", title: "山居笔记", author: "林岚", addedAt: 1 },
    { id: "e", title: "Eagle", author: "", addedAt: 2 }, { id: "a", title: "安静", author: "ada", addedAt: 4 },
    { id: "s2", title: "山居笔记", author: "", addedAt: 5 },
  ];
  const ids = (sort) => shelfOrder(records, sort).map((r) => r.id);
  // Chinese titles in pinyin order (安 an, 山 shan, 竹 zhu), then Latin ones; the same title newest first.
  assert.deepEqual(ids("title"), ["a", "s2", "s", "z", "e"]);
  // 林 lin, 王 wang, then "ada"; books without an author last, by title.
  assert.deepEqual(ids("author"), ["s", "z", "a", "s2", "e"]);
  assert.deepEqual(ids("added"), ["s2", "a", "z", "e", "s"]);
  assert.deepEqual(ids("nonsense"), ids("recent"));
  assert.deepEqual(["title", "author", "added", "recent", "x", null].map(parseShelfSort), ["title", "author", "added", "recent", "recent", "recent"]);
});

test("the shelf search finds every word in the title or the author", () => {
  const record = { title: "山居笔记 Mountain Notes", author: "林岚" };
  const cases = [["", true], ["山居", true], ["林岚", true], ["mountain", true], ["ＭＯＵＮＴＡＩＮ", true], ["笔记 林岚", true],
    ["笔记 王维", false], ["溪声", false]];
  for (const [query, want] of cases) assert.equal(matchesShelfQuery(record, query), want, query);
  assert.equal(matchesShelfQuery({ title: "无名" }, "无名"), true);
});

test("the same content gives the same id, other content another", async () => {
  const a = await contentId(new TextEncoder().encode("第一章"));
  assert.match(a, /^[0-9a-f]{64}$/);
  assert.equal(await contentId(new TextEncoder().encode("第一章")), a);
  assert.notEqual(await contentId(new TextEncoder().encode("第二章")), a);
});

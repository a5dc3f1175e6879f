import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const {
  contentId, displayText, formatOf, makeRecord, progressLabel, shelfOrder, titleFromFileName, withReadingState,
} = await servedModule("app/library_records.js");

test("file names map to the reader that opens them", () => {
  const cases = [
    ["山中 小记.epub", "epub"], ["A.EPUB", "epub"], ["x.azw3", "mobi"], ["x.azw", "mobi"], ["x.mobi", "mobi"],
    ["x.fb2", "fb2"], ["comic.cbz", "cbz"], ["notes.txt", "text"], ["README.md", "markdown"],
    ["a.markdown", "markdown"], ["paper.pdf", null], ["letter.docx", null], ["page.html", null],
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

test("the same content gives the same id, other content another", async () => {
  const a = await contentId(new TextEncoder().encode("第一章"));
  assert.match(a, /^[0-9a-f]{64}$/);
  assert.equal(await contentId(new TextEncoder().encode("第一章")), a);
  assert.notEqual(await contentId(new TextEncoder().encode("第二章")), a);
});

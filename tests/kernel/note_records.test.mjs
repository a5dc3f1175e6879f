import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const {
  base64OfText, bookmarkOnPage, checkedNote, exportFileName, inBookOrder, makeBookmark, makeHighlight, notesMarkdown, withChanges,
} = await servedModule("app/note_records.js");
const CFI = await servedModule("vendor/foliate-js/epubcfi.js");

const NOW = new Date(2026, 0, 2, 9, 5).getTime();
const place = (cfi, excerpt, chapter, fraction) => ({ cfi, excerpt, chapter, fraction });

test("records are made, changed and checked when read back", () => {
  const mark = makeBookmark("book1", place("epubcfi(/6/4!/4/2/1:0)", "  山中无事  ", "第一章 山雨", 1.7), NOW);
  assert.equal(mark.kind, "bookmark");
  assert.equal(mark.excerpt, "山中无事");
  assert.equal(mark.fraction, 1);
  assert.match(mark.id, /^[0-9a-f-]{36}$/);
  const high = makeHighlight("book1", place("epubcfi(/6/4!/4/2,/1:0,/1:2)", "山雨", "第一章 山雨", 0.1), { color: "violet" }, NOW);
  assert.deepEqual([high.kind, high.color, high.note], ["highlight", "yellow", ""]);
  const edited = withChanges(high, { color: "green", note: "好句" }, NOW + 1);
  assert.deepEqual([edited.color, edited.note, edited.updatedAt, edited.createdAt], ["green", "好句", NOW + 1, NOW]);
  // A bookmark takes a note but no colour.
  assert.equal(withChanges(mark, { color: "green" }, NOW).color, undefined);

  const cases = [
    [null, null], ["text", null], [{ ...high, id: 5 }, null], [{ ...high, cfi: "" }, null], [{ ...high, kind: "comment" }, null],
    [{ ...high, color: "black", note: 7, fraction: "x" }, { ...high, color: "yellow", note: "", fraction: 0 }],
    [mark, mark],
  ];
  for (const [stored, want] of cases) assert.deepEqual(checkedNote(stored), want, JSON.stringify(stored));
});

test("notes go in book order, and a page knows its bookmark", () => {
  const at = (cfi, createdAt, fraction = 0) => ({ ...makeBookmark("b", place(cfi, "", "", fraction), createdAt), createdAt });
  const notes = [
    at("epubcfi(/6/8!/4/2/1:0)", 1), at("epubcfi(/6/4!/4/10/1:5)", 2), at("epubcfi(/6/4!/4/2/1:0)", 3), at("epubcfi(/6/4!/4/10/1:5)", 0),
  ];
  assert.deepEqual(inBookOrder(notes, CFI.compare).map((n) => [n.cfi, n.createdAt]), [
    ["epubcfi(/6/4!/4/2/1:0)", 3], ["epubcfi(/6/4!/4/10/1:5)", 0], ["epubcfi(/6/4!/4/10/1:5)", 2], ["epubcfi(/6/8!/4/2/1:0)", 1],
  ]);
  // What cannot be compared keeps to its fraction of the book.
  const broken = () => {
    throw new Error("bad cfi");
  };
  assert.deepEqual(inBookOrder([at("x", 1, 0.9), at("y", 2, 0.1)], broken).map((n) => n.cfi), ["y", "x"]);

  const page = "epubcfi(/6/4!/4,/10/1:0,/12/1:30)";
  const [start, end] = [CFI.collapse(page), CFI.collapse(page, true)];
  assert.equal(bookmarkOnPage(notes, start, end, CFI.compare)?.cfi, "epubcfi(/6/4!/4/10/1:5)");
  assert.equal(bookmarkOnPage(notes, CFI.collapse("epubcfi(/6/4!/4,/14/1:0,/16/1:0)"), CFI.collapse("epubcfi(/6/4!/4,/14/1:0,/16/1:0)", true), CFI.compare), null);
  const highlightOnly = [makeHighlight("b", place("epubcfi(/6/4!/4/10/1:5)", "x", "", 0), {}, NOW)];
  assert.equal(bookmarkOnPage(highlightOnly, start, end, CFI.compare), null);
});

test("the Markdown export holds every bookmark and highlight with its note, by chapter", () => {
  const notes = [
    makeBookmark("b", place("epubcfi(/6/4!/4/2/1:0)", "第一章 山雨第1段", "第一章 山雨", 0.02), NOW),
    withChanges(makeHighlight("b", place("epubcfi(/6/4!/4/4,/1:0,/1:4)", "山间的雾气\n慢慢散开", "第一章 山雨", 0.05), { color: "green" }, NOW),
      { note: "雾气像*旧事*\n第二行" }, NOW),
    makeHighlight("b", place("epubcfi(/6/6!/4/4,/1:0,/1:4)", "溪声 [注]", "", 0.5), { color: "pink" }, NOW),
  ];
  const markdown = notesMarkdown({ title: "山居笔记", author: "林岚" }, notes, NOW);
  assert.equal(markdown, [
    "# 山居笔记", "", "作者：林岚", "", "导出于 2026-01-02 09:05 · 2 条标注，1 个书签", "",
    "## 第一章 山雨", "", "- 🔖 书签（2%）：第一章 山雨第1段", "",
    "> 山间的雾气", "> 慢慢散开", "", "*绿色标注 · 5% · 2026-01-02 09:05*", "", "笔记：雾气像\\*旧事\\*  ", "第二行", "",
    "## （无章节）", "", "> 溪声 \\[注\\]", "", "*粉色标注 · 50% · 2026-01-02 09:05*", "",
  ].join("\n"));
  assert.equal(notesMarkdown({ title: "" }, [], NOW), "# 未命名\n\n导出于 2026-01-02 09:05 · 0 条标注，0 个书签\n");
  assert.equal(exportFileName('山/居:笔"记'), "山_居_笔_记 - 笔记.md");
  // Strict Base64 of the UTF-8 text, as the shell decodes it.
  assert.equal(Buffer.from(base64OfText(markdown), "base64").toString("utf8"), markdown);
  assert.doesNotMatch(base64OfText("x".repeat(100000) + markdown), /[\r\n]/);
});

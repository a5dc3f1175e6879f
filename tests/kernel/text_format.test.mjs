import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
import { resolveObjectURL } from "node:buffer";
const { decodeText, escapeHTML, markdownChapters, textChapters } = await servedModule("app/text_format.js");
const { makeTextBook } = await servedModule("app/text_book.js");

test("plain text: chapter lines open chapters, text before the first one is its own", () => {
  const text = "山居笔记\n\n前言的一段。\n第一章 初到\n山里很静。\n  \n第二回 雨夜\n雨下了一夜。\nChapter 3\nThe end.";
  const chapters = textChapters(text, "山居");
  assert.deepEqual(chapters.map((c) => c.title), ["山居", "第一章 初到", "第二回 雨夜", "Chapter 3"]);
  assert.equal(chapters[0].html, "<p>山居笔记</p>\n<p>前言的一段。</p>");
  assert.equal(chapters[1].html, "<h2>第一章 初到</h2>\n<p>山里很静。</p>");
});

test("plain text without chapters is cut at paragraph ends into parts", () => {
  const paragraph = "字".repeat(900);
  const chapters = textChapters(Array(60).fill(paragraph).join("\n"), "长文");
  assert.ok(chapters.length >= 2, `${chapters.length} parts`);
  for (const c of chapters) assert.ok(c.html.length < 25000);
  assert.equal(chapters.map((c) => c.html.split("<p>").length - 1).reduce((a, b) => a + b), 60, "no paragraph lost");
  assert.deepEqual(textChapters("", "空").map((c) => c.title), ["空"]);
});

test("markup in the file stays text", () => {
  const hostile = '<script>alert(1)</script><img src=x onerror="y">';
  assert.doesNotMatch(textChapters(hostile, "t")[0].html, /<script|<img/);
  const md = markdownChapters(`${hostile}\n\n[click](javascript:alert(1)) [ok](https://example.org/a?b=1&c="2")\n\n\`\`\`\n<b>code</b>\n\`\`\``, "t")[0].html;
  assert.doesNotMatch(md, /<script|<img|href="javascript/);
  assert.match(md, /\[click\]\(javascript:alert\(1\)\)/);
  assert.match(md, /<a href="https:\/\/example\.org\/a\?b=1&amp;c=&quot;2&quot;">ok<\/a>/);
  assert.match(md, /<pre><code>&lt;b&gt;code&lt;\/b&gt;<\/code><\/pre>/);
  assert.equal(escapeHTML(`<a href="x">'&'</a>`), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
});

test("Markdown: top headings open chapters; blocks and inline marks are kept", () => {
  const md = "intro line\n\n# 第一部分\n段落 **粗** 和 *斜* 与 `码`。\n\n- 甲\n- 乙\n1. one\n\n> 引文\n\n---\n### 小节\n## 第二部分\n尾声";
  const chapters = markdownChapters(md, "文档");
  assert.deepEqual(chapters.map((c) => c.title), ["文档", "第一部分", "第二部分"]);
  assert.equal(chapters[1].html, [
    "<h1>第一部分</h1>", "<p>段落 <strong>粗</strong> 和 <em>斜</em> 与 <code>码</code>。</p>",
    "<ul><li>甲</li><li>乙</li></ul>", "<ol><li>one</li></ol>", "<blockquote><p>引文</p></blockquote>", "<hr>", "<h3>小节</h3>",
  ].join("\n"));
});

test("text is read as UTF-8, else as GB 18030", () => {
  assert.equal(decodeText(new Uint8Array([0xef, 0xbb, 0xbf, 0xe5, 0xb1, 0xb1])), "山");
  assert.equal(decodeText(new Uint8Array([0xc9, 0xbd, 0xd6, 0xd0])), "山中");
});

test("a text book has one section per chapter, reachable from its table of contents", async () => {
  const book = makeTextBook({ bytes: new TextEncoder().encode("第一章 甲\n<甲>\n第二章 乙\n乙"), title: "书", format: "text" });
  assert.deepEqual(book.toc.map((t) => t.label), ["第一章 甲", "第二章 乙"]);
  assert.equal(book.metadata.language, "zh");
  const target = book.resolveHref(book.toc[1].href);
  assert.equal(target.index, 1);
  assert.equal(book.resolveHref("chapter-9"), null);
  const url = book.sections[0].load();
  assert.equal(book.sections[0].load(), url, "a loaded section keeps its address");
  const doc = await resolveObjectURL(url).text();
  assert.match(doc, /<p>&lt;甲&gt;<\/p>/);
  assert.match(doc, /^<\?xml version="1\.0" encoding="utf-8"\?>\n<html xmlns="http:\/\/www\.w3\.org\/1999\/xhtml" lang="zh"/);
  book.destroy();
  assert.equal(resolveObjectURL(url), undefined, "closing the book releases its documents");
});

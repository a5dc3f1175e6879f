import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { servedModule, npmModule } from "./www.mjs";

const { DOMParser } = await npmModule("@xmldom/xmldom/lib/index.js");
const catalog = await servedModule("app/catalog.js");
const fixture = (name) => readFileSync(new URL(`fixtures/opds/${name}`, import.meta.url), "utf8");
const parser = new DOMParser();
const base = "http://books.example/opds/";

test("a navigation feed lists its web links and offers its OpenSearch", () => {
  const feed = catalog.parseFeed(fixture("root.xml"), `${base}root.xml`, parser);
  assert.equal(feed.title, "岚卷测试书城");
  assert.deepEqual(feed.entries, [
    { kind: "navigation", title: "新书上架", summary: "最近加入的书", href: `${base}new.xml` },
  ]);
  assert.deepEqual(feed.search, { kind: "opensearch", href: `${base}opensearch.xml` });
  assert.equal(feed.next, null);
});

test("an acquisition feed lists books with the best open download, as text", () => {
  const feed = catalog.parseFeed(fixture("new.xml"), `${base}new.xml`, parser);
  assert.equal(feed.next, `${base}new.xml?page=2`);
  const [shanju, paid, local] = feed.entries;
  assert.deepEqual(shanju, {
    kind: "book", title: "山居笔记", author: "林岚、佚名", summary: "一本 山中 随笔&札记 steal()",
    cover: `${base}covers/shanju.png`,
    acquisition: { href: `${base}books/%E5%B1%B1%E5%B1%85.epub`, type: "application/epub+zip", extension: "epub", rank: 0, title: "" },
  });
  assert.equal(paid.acquisition, null, "a book for sale is not downloaded");
  assert.equal(local.acquisition, null, "a catalogue cannot point at a local file");
});

test("feeds that are not OPDS are refused with a reason", () => {
  for (const text of ["<html><body>登录</body></html>", "not xml at all", fixture("opensearch.xml")]) {
    assert.throws(() => catalog.parseFeed(text, base, parser), /不是 OPDS 目录/);
  }
});

test("search through an OpenSearch description and through a template", async () => {
  const loadText = async (url) => {
    assert.equal(url, `${base}opensearch.xml`);
    return fixture("opensearch.xml");
  };
  assert.equal(await catalog.searchAddress({ kind: "opensearch", href: `${base}opensearch.xml` }, "山 居", { loadText, parser }),
    `${base}search.xml?q=%E5%B1%B1%20%E5%B1%85&start=0`);
  assert.equal(await catalog.searchAddress({ kind: "template", href: "find?q={searchTerms}", base: `${base}root.xml` }, "林岚", { parser }),
    `${base}find?q=%E6%9E%97%E5%B2%9A`);
});

test("catalogue addresses and the saved list are checked", () => {
  const cases = [
    ["books.example/opds", "https://books.example/opds"], [" http://127.0.0.1:8080/root.xml ", "http://127.0.0.1:8080/root.xml"],
    ["javascript:alert(1)", null], ["file:///etc/passwd", null], ["", null], [undefined, null],
  ];
  for (const [text, url] of cases) assert.equal(catalog.normalizeCatalogAddress(text), url, String(text));
  assert.deepEqual(catalog.parseCatalogs(JSON.stringify([
    { title: "甲", url: "https://a.example/" }, { title: "", url: "https://b.example/" }, { url: "https://a.example/" },
    { title: "坏", url: "javascript:x" }, null, "text",
  ])), [{ title: "甲", url: "https://a.example/" }, { title: "https://b.example/", url: "https://b.example/" }]);
  for (const broken of ["{", "{}", "null", undefined]) assert.deepEqual(catalog.parseCatalogs(broken), []);
});

test("a download is named by its address, else by its title", () => {
  const epub = { href: "https://b.example/get?id=7", extension: "epub" };
  const cases = [
    ["https://b.example/files/%E6%BA%AA%E5%A3%B0.epub", "山居笔记", "溪声.epub"],
    ["", "山居笔记", "山居笔记.epub"],
    ["https://b.example/files/%ZZ.epub", "山居笔记", "山居笔记.epub"],
    ["https://b.example/a/", "上/下 卷", "上_下 卷.epub"],
    ["https://b.example/%2E%2E%2Fevil.epub", "", ".._evil.epub"],
  ];
  for (const [finalURL, title, name] of cases) assert.equal(catalog.downloadName(title, epub, finalURL), name, `${finalURL}|${title}`);
  const asked = "https://b.example/get?id=7";
  const finals = [
    ["https://b.example/files/%25E6%25BA%25AA.epub", "https://b.example/files/%E6%BA%AA.epub"],
    [null, asked], ["", asked], ["%E0%A4%A", asked], ["javascript%3Aalert(1)", asked],
  ];
  for (const [header, address] of finals) assert.equal(catalog.finalAddress(header, asked), address, String(header));
  assert.equal(catalog.proxied("/__kiv_proxy", "https://b.example/a b?x=1&y=2"), "/__kiv_proxy?url=https%3A%2F%2Fb.example%2Fa%20b%3Fx%3D1%26y%3D2");
});

import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const { bookStyles, loadPrefs, pageOrder, parseFontSize, parseTheme, savePrefs, stepFontSize } = await servedModule("app/reading_prefs.js");

const LAYOUT_DEFAULTS = {
  flow: "paginated", columns: "auto", fontFamily: "book", lineHeight: 1.7, margin: 6, justify: true, hyphenate: false, override: false,
  writing: "auto",
};

test("stored preferences are checked when read", () => {
  const cases = [
    [{}, { theme: "light", fontSize: 18, rate: 1, voice: "" }],
    [{ "reader.theme": "dark", "reader.fontSize": "24", "reader.rate": "1.5", "reader.voice": "system:zh" },
      { theme: "dark", fontSize: 24, rate: 1.5, voice: "system:zh" }],
    [{ "reader.theme": "constructor", "reader.fontSize": "1e9", "reader.rate": "9" }, { theme: "light", fontSize: 12, rate: 1, voice: "" }],
    [{ "reader.theme": "sepia", "reader.fontSize": "900", "reader.rate": "0.75" }, { theme: "sepia", fontSize: 32, rate: 0.75, voice: "" }],
    [{ "reader.fontSize": "abc", "reader.rate": "fast" }, { theme: "light", fontSize: 18, rate: 1, voice: "" }],
    [{ "reader.flow": "scrolled", "reader.columns": "2", "reader.fontFamily": "Noto Serif CJK SC", "reader.lineHeight": "2.04",
      "reader.margin": "11", "reader.justify": "0", "reader.hyphenate": "1", "reader.override": "1", "reader.writing": "vertical" },
    { theme: "light", fontSize: 18, rate: 1, voice: "", flow: "scrolled", columns: "2", fontFamily: "Noto Serif CJK SC", lineHeight: 2,
      margin: 11, justify: false, hyphenate: true, override: true, writing: "vertical" }],
    [{ "reader.flow": "sideways", "reader.columns": "7", "reader.fontFamily": "Comic\"; x", "reader.lineHeight": "9",
      "reader.margin": "-4", "reader.writing": "diagonal" }, { theme: "light", fontSize: 18, rate: 1, voice: "", lineHeight: 2.4, margin: 2 }],
  ];
  for (const [stored, prefs] of cases) {
    const storage = { getItem: (k) => stored[k] ?? null };
    assert.deepEqual(loadPrefs(storage), { ...LAYOUT_DEFAULTS, ...prefs }, JSON.stringify(stored));
  }
  assert.equal(parseTheme(undefined), "light");
  assert.equal(parseFontSize(-5), 12);
});

test("font steps stop at the bounds", () => {
  assert.equal(stepFontSize(18, 1), 20);
  assert.equal(stepFontSize(18, -1), 16);
  assert.equal(stepFontSize(32, 1), 32);
  assert.equal(stepFontSize(12, -1), 12);
});

test("saved preferences read back, and a failing storage is survived", () => {
  const map = new Map();
  const storage = { getItem: (k) => map.get(k) ?? null, setItem: (k, v) => map.set(k, v) };
  savePrefs(storage, { theme: "dark", fontSize: 22, rate: 1.25, voice: "piper:amy" });
  assert.deepEqual(loadPrefs(storage), { ...LAYOUT_DEFAULTS, theme: "dark", fontSize: 22, rate: 1.25, voice: "piper:amy" });
  const layout = { flow: "scrolled", columns: "1", fontFamily: "sans", lineHeight: 1.5, margin: 10, justify: false, hyphenate: true, override: true, writing: "horizontal" };
  savePrefs(storage, { theme: "sepia", fontSize: 20, rate: 1, voice: "", ...layout });
  assert.deepEqual(loadPrefs(storage), { theme: "sepia", fontSize: 20, rate: 1, voice: "", ...layout });
  assert.doesNotThrow(() => savePrefs({ setItem() { throw new Error("quota"); } }, { theme: "dark", fontSize: 22 }));
});

test("book styles carry the theme's colours, the size in pixels and the layout", () => {
  const css = bookStyles({ theme: "dark", fontSize: 20 });
  assert.match(css, /color: #d8d6d0 !important; background: transparent !important/);
  assert.match(css, /font-size: 20px !important/);
  assert.match(bookStyles({ theme: "nonsense", fontSize: "x" }), /color: #1f1f1f !important;[\s\S]*font-size: 18px/);
  // The book's own faces and spacing stay unless overridden; then ours win over them.
  assert.doesNotMatch(css, /font-family/);
  assert.match(css, /line-height: 1.7;/);
  assert.match(css, /text-align: justify;/);
  const ours = bookStyles({ theme: "light", fontSize: 18, fontFamily: "Noto Serif CJK SC", lineHeight: 2.2, justify: false, hyphenate: true, override: true });
  assert.match(ours, /font-family: "Noto Serif CJK SC", serif !important;/);
  assert.match(ours, /body \* \{ font-family: inherit !important; \}/);
  assert.match(ours, /line-height: 2.2 !important;/);
  assert.match(ours, /text-align: start !important; hyphens: auto !important;/);
  assert.match(bookStyles({ fontFamily: "serif" }), /font-family: serif, "Noto Serif CJK SC", "Source Han Serif SC";/);
  // Writing direction: forced vertical or horizontal, else the book's own.
  assert.match(bookStyles({ writing: "vertical" }), /html \{[^}]*writing-mode: vertical-rl !important;/);
  assert.match(bookStyles({ writing: "horizontal" }), /body \* \{ writing-mode: horizontal-tb !important; \}/);
  assert.doesNotMatch(bookStyles({ writing: "auto" }), /writing-mode/);
});

test("pages turn right to left for vertical books and books that say so", () => {
  const cases = [
    [{ writingMode: "horizontal-tb", bookDir: "ltr" }, { vertical: false, rtl: false }],
    [{ writingMode: "horizontal-tb", bookDir: "rtl" }, { vertical: false, rtl: true }],
    [{ writingMode: "vertical-rl", bookDir: undefined }, { vertical: true, rtl: true }],
    [{ writingMode: "vertical-rl", bookDir: "rtl" }, { vertical: true, rtl: true }],
    [{ writingMode: "vertical-lr", bookDir: "ltr" }, { vertical: true, rtl: false }],
    [{ writingMode: "vertical-lr", bookDir: "rtl" }, { vertical: true, rtl: false }],
    [{ writingMode: "", bookDir: null }, { vertical: false, rtl: false }],
    [{ writingMode: "horizontal-tb", bookDir: "ltr", choice: "vertical" }, { vertical: true, rtl: true }],
    [{ writingMode: "vertical-rl", bookDir: "rtl", choice: "horizontal" }, { vertical: false, rtl: true }],
    [{ writingMode: "vertical-rl", bookDir: "ltr", choice: "horizontal" }, { vertical: false, rtl: false }],
  ];
  for (const [input, want] of cases) assert.deepEqual(pageOrder(input), want, JSON.stringify(input));
});

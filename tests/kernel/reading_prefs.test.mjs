import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const { bookStyles, loadPrefs, parseFontSize, parseTheme, savePrefs, stepFontSize } = await servedModule("app/reading_prefs.js");

test("stored preferences are checked when read", () => {
  const cases = [
    [{}, { theme: "light", fontSize: 18, rate: 1, voice: "" }],
    [{ "reader.theme": "dark", "reader.fontSize": "24", "reader.rate": "1.5", "reader.voice": "system:zh" },
      { theme: "dark", fontSize: 24, rate: 1.5, voice: "system:zh" }],
    [{ "reader.theme": "constructor", "reader.fontSize": "1e9", "reader.rate": "9" }, { theme: "light", fontSize: 12, rate: 1, voice: "" }],
    [{ "reader.theme": "sepia", "reader.fontSize": "900", "reader.rate": "0.75" }, { theme: "sepia", fontSize: 32, rate: 0.75, voice: "" }],
    [{ "reader.fontSize": "abc", "reader.rate": "fast" }, { theme: "light", fontSize: 18, rate: 1, voice: "" }],
  ];
  for (const [stored, prefs] of cases) {
    const storage = { getItem: (k) => stored[k] ?? null };
    assert.deepEqual(loadPrefs(storage), prefs, JSON.stringify(stored));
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
  assert.deepEqual(loadPrefs(storage), { theme: "dark", fontSize: 22, rate: 1.25, voice: "piper:amy" });
  assert.doesNotThrow(() => savePrefs({ setItem() { throw new Error("quota"); } }, { theme: "dark", fontSize: 22 }));
});

test("book styles carry the theme's colours and the size in pixels", () => {
  const css = bookStyles("dark", 20);
  assert.match(css, /color: #d8d6d0 !important; background: transparent !important/);
  assert.match(css, /font-size: 20px !important/);
  assert.match(bookStyles("nonsense", "x"), /color: #1f1f1f !important;[\s\S]*font-size: 18px/);
});

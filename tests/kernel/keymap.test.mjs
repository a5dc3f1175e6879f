import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const { SHORTCUTS, actionOf } = await servedModule("app/keymap.js");

const key = (k, mods = {}) => ({ key: k, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });

test("every shortcut on the sheet reaches its action, and plain keys are left to the pages", () => {
  const cases = [
    [key("f", { ctrlKey: true }), "search"], [key("F", { ctrlKey: true, shiftKey: true }), "search"],
    [key("F3"), "searchNext"], [key("F3", { shiftKey: true }), "searchPrev"],
    [key("d", { ctrlKey: true }), "bookmark"], [key("b", { ctrlKey: true }), "notes"], [key("e", { ctrlKey: true }), "export"],
    [key("h", { ctrlKey: true }), "highlight"], [key("n", { ctrlKey: true }), "note"], [key("l", { ctrlKey: true }), "lookup"],
    [key("t", { ctrlKey: true }), "toc"], [key("g", { ctrlKey: true }), "goto"], [key(",", { ctrlKey: true }), "layout"],
    [key("m", { ctrlKey: true }), "flow"], [key("-", { ctrlKey: true }), "smaller"], [key("=", { ctrlKey: true }), "larger"],
    [key("F1"), "keys"], [key("?", { ctrlKey: true, shiftKey: true }), "keys"], [key("/", { ctrlKey: true, shiftKey: true }), "keys"],
    [key("Escape"), "close"],
    [key("f"), null], [key("d", { ctrlKey: true, altKey: true }), null], [key("ArrowRight"), null], [key(" "), null],
    [key("Escape", { ctrlKey: true }), null],
  ];
  for (const [event, action] of cases) assert.equal(actionOf(event), action, JSON.stringify(event));
  // Every action is listed once, with keys and a Chinese label.
  const actions = SHORTCUTS.map((s) => s.action);
  assert.equal(new Set(actions).size, actions.length);
  for (const s of SHORTCUTS) assert.match(s.label, /[\u4e00-\u9fff]/, s.action);
});

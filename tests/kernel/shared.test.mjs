import { test } from "node:test";
import assert from "node:assert/strict";
import vm from "node:vm";
import { servedModule, servedScript } from "./www.mjs";

// The page as the shell leaves it while it is parsed: early_events.js, a classic script, has run;
// the modules have not.
globalThis.window = globalThis;
vm.runInThisContext(await servedScript("early_events.js"));
const native = globalThis.KivNative;
const raise = (name, ...args) => native[name] && native[name](...args);

test("books handed over before the page's modules ran reach the first module that listens, in order", async () => {
  raise("onFilesPicked", [{ name: "a.epub" }]);
  raise("onFilesPicked", [{ name: "b.epub" }, { name: "c.txt" }]);
  const { onNative } = await servedModule("shared.js");
  const reader = [];
  onNative("onFilesPicked", (entries) => reader.push(entries.map((e) => e.name)));
  assert.deepEqual(reader, [["a.epub"], ["b.epub", "c.txt"]]);
  // Later calls go straight through, to every part that listens, and nothing waits twice.
  const panel = [];
  onNative("onFilesPicked", (entries) => panel.push(entries.length));
  raise("onFilesPicked", [{ name: "d.pdf" }]);
  assert.deepEqual(reader, [["a.epub"], ["b.epub", "c.txt"], ["d.pdf"]]);
  assert.deepEqual(panel, [1]);
  assert.equal(native.waitingCalls.onFilesPicked, undefined);
});

test("a callback set directly on KivNative keeps working beside the modules' listeners", async () => {
  const { onNative } = await servedModule("shared.js");
  const heard = [];
  native.onTtsDone = (id) => heard.push(`page ${id}`);
  onNative("onTtsDone", (id) => heard.push(`console ${id}`));
  onNative("onTtsDone", (id) => heard.push(`speech ${id}`));
  onNative("onMiniClosed", () => heard.push("closed"));
  raise("onTtsDone", "utt-1");
  raise("onMiniClosed");
  assert.deepEqual(heard, ["page utt-1", "console utt-1", "speech utt-1", "closed"]);
});

test("log lines reach the shell's handler as jlog messages, each part's with its name; outside the shell they go nowhere", async () => {
  const { jlog, logger } = await servedModule("shared.js");
  assert.doesNotThrow(() => logger("storage")("listed nothing"));
  const posted = [];
  globalThis.webkit = { messageHandlers: { kiv: { postMessage: (body) => posted.push(JSON.parse(body)) } } };
  try {
    logger("storage")("listed import=12 books=0");
    jlog("reader: ready");
  } finally {
    delete globalThis.webkit;
  }
  assert.deepEqual(posted, [
    { method: "jlog", args: { msg: "storage: listed import=12 books=0" } },
    { method: "jlog", args: { msg: "reader: ready" } },
  ]);
});

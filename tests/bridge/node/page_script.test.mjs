// The injected page script, run in a fresh V8 context whose global plays the page's window,
// with a recording stand-in for the "kiv" script message handler.
// PAGE_SCRIPT_DUMP names the helper that prints the script for given values.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import vm from "node:vm";

const dump = process.env.PAGE_SCRIPT_DUMP;
if (!dump) throw new Error("PAGE_SCRIPT_DUMP is not set");

// Where the kernel is served in these tests, and the run's secret the script carries.
const kernel = {
  kernelOrigins: ["http://127.0.0.1:48000", "http://localhost:48000"],
  kernelFolderURL: "file:///opt/lanjuan/share/lanjuan/www/",
  secret: "0123456789abcdef-test-secret",
};
const kernelPage = "http://127.0.0.1:48000/index.html";

const scripts = new Map();
function pageScript(values = {}) {
  const key = JSON.stringify({ ...kernel, ...values });
  if (!scripts.has(key)) scripts.set(key, execFileSync(dump, [key], { encoding: "utf8" }));
  return scripts.get(key);
}

// Values from the other context compared structurally, without their prototypes.
const plain = (value) => JSON.parse(JSON.stringify(value));

// Messages reach `sent` without the secret once it has been checked; `raw` keeps them whole.
function makePage(values, href = kernelPage) {
  const url = new URL(href);
  const page = {
    sent: [],          // parsed message bodies, in order
    raw: [],
    bodies: [],        // what reached the handler, as posted
    expectSecret: true,
    listeners: {},     // event type -> handlers
    consoleErrors: [], // argument lists that reached the original console.error
    postThrows: false,
  };
  const handler = {
          postMessage(body) {
            if (page.postThrows) throw new Error("handler kiv missing");
            page.bodies.push(body);
            let message;
            try { message = JSON.parse(body); } catch (e) { return; }
            if (message === null || typeof message !== "object" || Array.isArray(message)) return;
            page.raw.push({ ...message });
            if (page.expectSecret) assert.equal(message.secret, kernel.secret, "every message carries the run's secret");
            delete message.secret;
            page.sent.push(message);
          },
  };
  page.handler = handler;
  page.originalPost = handler.postMessage;
  const window = {
    webkit: { messageHandlers: { kiv: handler } },
    addEventListener(type, handler) {
      (page.listeners[type] ||= []).push(handler);
    },
    console: { error: (...args) => page.consoleErrors.push(args) },
    location: { href: url.href, protocol: url.protocol, origin: url.protocol === "file:" ? "null" : url.origin },
  };
  window.window = window;
  page.window = window;
  const context = vm.createContext(window);
  page.run = (code) => vm.runInContext(code, context);
  page.inject = () => page.run(pageScript(values));
  page.inject();
  return page;
}

const fullValues = {
  piperExe: "/packs/piper/piper",
  piperModels: "/packs/models",
  sherpaExe: "/packs/sherpa/bin/sherpa-onnx-offline-tts",
  meloDir: "/packs/melo",
  aishellDir: "/packs/aishell3",
  matchaDir: "/packs/matcha",
  fanchenDir: "/packs/fanchen",
  zipvoiceDir: "/packs/zipvoice",
  espeakData: "/packs/piper/espeak-ng-data",
  appVersion: "1.0.0",
  llm: {
    available: true,
    embedAvailable: true,
    models: [
      { id: "qwen-1.5b", kind: "chat" },
      { id: "bge-small", kind: "embed" },
      { id: "qwen-7b", kind: "chat" },
      { id: "bge-m3", kind: "embed" },
    ],
  },
};

// [code run in the page, "call" | "notify", method, args as sent]
const members = [
  ["NativeBridge.pickFiles()", "notify", "pickFiles", {}],
  ["NativeBridge.saveFile('a.epub', 'QUJD')", "call", "saveFile", { name: "a.epub", base64: "QUJD" }],
  ["NativeBridge.openURL('https://e.org/')", "notify", "openURL", { url: "https://e.org/" }],
  ["NativeBridge.openURL()", "notify", "openURL", {}],
  ["NativeBridge.browserOpen()", "notify", "browserOpen", { url: "" }],
  ["NativeBridge.browserOpen('https://e.org/')", "notify", "browserOpen", { url: "https://e.org/" }],
  ["NativeBridge.browser()", "notify", "browser", { op: "show", rect: null, url: "" }],
  ["NativeBridge.browser('frame', {x: 1, y: 2, w: 3, h: 4}, 'u')", "notify", "browser",
    { op: "frame", rect: { x: 1, y: 2, w: 3, h: 4 }, url: "u" }],
  ["NativeBridge.pickPath('dir')", "notify", "pickPath", { kind: "dir" }],
  ["NativeBridge.miniWindow(1, 0, 'b1')", "notify", "miniWindow", { on: true, top: false, book: "b1" }],
  ["NativeBridge.miniWindow()", "notify", "miniWindow", { on: false, top: false, book: "" }],
  ["NativeBridge.alwaysOnTop('yes')", "notify", "alwaysOnTop", { on: true }],
  ["NativeBridge.chrome(0)", "notify", "chrome", { dark: false }],
  ["NativeBridge.tts.voices()", "call", "ttsVoices", {}],
  ["NativeBridge.tts.speak('hello', 'v1', '1.5', '0', 'loud', 'u1')", "call", "ttsSpeak",
    { text: "hello", voiceId: "v1", rate: 1.5, pitch: 1, volume: 1, utteranceId: "u1" }],
  ["NativeBridge.tts.speak('hi')", "call", "ttsSpeak", { text: "hi", voiceId: "", rate: 1, pitch: 1, volume: 1 }],
  [`NativeBridge.tts.speak('{"text":"x","rate":2,"utteranceId":"u9"}', 'ignored')`, "call", "ttsSpeak",
    { text: "x", rate: 2, utteranceId: "u9" }],
  ["NativeBridge.tts.speak('{not json', 'v2', 2)", "call", "ttsSpeak", { text: "{not json" }],
  ["NativeBridge.tts.pause()", "notify", "ttsPause", {}],
  ["NativeBridge.tts.resume()", "notify", "ttsResume", {}],
  ["NativeBridge.tts.stop()", "notify", "ttsStop", {}],
  ["NativeBridge.tts.check()", "call", "ttsCheck", {}],
  ["NativeBridge.tts.synth('t', 'm.onnx', '/p', '0.8', '--x')", "call", "piperSynth",
    { text: "t", model: "m.onnx", exe: "/p", lengthScale: 0.8, args: "--x" }],
  ["NativeBridge.tts.synth('t')", "call", "piperSynth", { text: "t", lengthScale: 1, args: "" }],
  ["NativeBridge.tts.synthMelo('t', '3', '1.2')", "call", "meloSynth", { text: "t", sid: 3, speed: 1.2 }],
  ["NativeBridge.tts.synthMelo('t')", "call", "meloSynth", { text: "t", sid: 0, speed: 1 }],
  ["NativeBridge.tts.synthAishell('t', 2, 0)", "call", "meloSynth", { text: "t", sid: 2, speed: 1, engine: "aishell" }],
  ["NativeBridge.tts.synthMatcha('t', 0, 1.2)", "call", "meloSynth", { text: "t", sid: 0, speed: 1.2, engine: "matcha" }],
  ["NativeBridge.tts.synthFanchen('t', 'x', 'y')", "call", "meloSynth", { text: "t", sid: 0, speed: 1, engine: "fanchen" }],
  ["NativeBridge.piperModels()", "call", "piperModels", { dir: "" }],
  ["NativeBridge.piperModels('/m')", "call", "piperModels", { dir: "/m" }],
  ["NativeBridge.extractZip()", "call", "extractZip", { zip: "" }],
  ["NativeBridge.zipvoiceSynth({text: 'a', prompt: 'p'})", "call", "zipvoiceSynth", { text: "a", prompt: "p" }],
  ["NativeBridge.zipvoiceSynth()", "call", "zipvoiceSynth", {}],
  ["NativeBridge.storage.stats()", "call", "storageStats", {}],
  ["NativeBridge.storage.clear()", "call", "storageClear", { ids: [] }],
  ["NativeBridge.storage.clear(['cache'])", "call", "storageClear", { ids: ["cache"] }],
  ["NativeBridge.browserDir.get()", "call", "browserDirGet", {}],
  ["NativeBridge.browserDir.set()", "call", "browserDirSet", { path: "" }],
  ["NativeBridge.browserDir.set('/d')", "call", "browserDirSet", { path: "/d" }],
  ["NativeBridge.account.status()", "call", "accountStatus", {}],
  ["NativeBridge.account.login('a@b.c', 'pw')", "call", "accountLogin", { name: "a@b.c", pass: "pw" }],
  ["NativeBridge.account.login()", "call", "accountLogin", { name: "", pass: "" }],
  ["NativeBridge.account.register()", "call", "accountRegister", { name: "", pass: "", email: "" }],
  ["NativeBridge.account.findAsk('a@b.c')", "call", "accountFindAsk", { email: "a@b.c" }],
  ["NativeBridge.account.findCheck('e', 'c', 'np')", "call", "accountFindCheck", { email: "e", code: "c", newpass: "np" }],
  ["NativeBridge.account.logout()", "call", "accountLogout", {}],
  ["NativeBridge.account.deleteMe()", "call", "accountDeleteMe", {}],
  ["NativeBridge.account.exportData()", "call", "accountExport", {}],
  ["NativeBridge.account.shelf()", "call", "accountShelf", {}],
  ["NativeBridge.account.shelfApply()", "call", "accountShelfApply", { add: [], remove: [] }],
  ["NativeBridge.account.rec()", "call", "accountRec", { w: "", size: 60 }],
  ["NativeBridge.account.rec('w', 0)", "call", "accountRec", { w: "w", size: 60 }],
  ["NativeBridge.account.rec('w', 5)", "call", "accountRec", { w: "w", size: 5 }],
  ["NativeBridge.account.server.get()", "call", "accountServerGet", {}],
  ["NativeBridge.account.server.set()", "call", "accountServerSet", { url: "" }],
  ["__KIV_ASSETS.list()", "call", "assetsList", {}],
  ["__KIV_ASSETS.pick('voice')", "call", "assetsPick", { pack: "voice" }],
  ["__KIV_ASSETS.install('llm')", "call", "assetsInstall", { pack: "llm", url: "" }],
  ["__KIV_ASSETS.remove('llm')", "call", "assetsRemove", { pack: "llm" }],
  ["__KIV_ASSETS.setUrl('voice', 'https://e.org/v.zip')", "notify", "assetsSetUrl", { pack: "voice", url: "https://e.org/v.zip" }],
  ["__KIV_ASSETS.reveal()", "notify", "assetsReveal", {}],
  ["__KIV_ASSETS.cancel()", "notify", "assetsCancel", {}],
  ["__KIV_ASSETS.cloud()", "call", "assetsCloud", { force: false }],
  ["__KIV_ASSETS.cloud(1)", "call", "assetsCloud", { force: true }],
  ["__KIV_ASSETS.cloudInstall('voice')", "call", "assetsCloudInstall", { pack: "voice" }],
  ["__KIV_ASSETS.setServer('u', 0)", "call", "assetsSetServer", { url: "u", code: 0 }],
  ["__KIV_ASSETS.setServer('u')", "call", "assetsSetServer", { url: "u", code: "" }],
  ["__KIV_ASSETS.setServer(undefined, null)", "call", "assetsSetServer", { url: "", code: "" }],
  ["__KIV_ASSETS.setServer('u', 'abc')", "call", "assetsSetServer", { url: "u", code: "abc" }],
  ["__KIV_LLM.status()", "call", "llmStatus", {}],
  ["__KIV_LLM.start()", "call", "llmStart", { model: "" }],
  ["__KIV_LLM.start('qwen-1.5b')", "call", "llmStart", { model: "qwen-1.5b" }],
  ["__KIV_LLM.stop()", "notify", "llmStop", {}],
];

test("every member sends its method and arguments", async (t) => {
  for (const [code, kind, method, args] of members) {
    await t.test(code, () => {
      const page = makePage(fullValues);
      const result = page.run(code);
      assert.equal(page.sent.length, 1);
      const expected = kind === "call" ? { id: "r1", method, args } : { method, args };
      assert.deepEqual(page.sent[0], expected);
      if (kind === "call") assert.equal(typeof result.then, "function");
    });
  }
});

test("platform and the desktop no-ops", () => {
  const page = makePage({});
  assert.equal(page.run("NativeBridge.platform"), "macos");
  assert.equal(page.run("NativeBridge.keepScreenOn(true)"), undefined);
  assert.equal(page.sent.length, 0);
});

test("call ids count up per page and notifications take none", () => {
  const page = makePage({});
  page.run("NativeBridge.tts.voices(); NativeBridge.tts.stop(); NativeBridge.storage.stats(); __KIV_ASSETS.list()");
  assert.deepEqual(page.sent.map((m) => m.id), ["r1", undefined, "r2", "r3"]);
  const fresh = makePage({});
  fresh.run("NativeBridge.tts.voices()");
  assert.equal(fresh.sent[0].id, "r1");
});

test("__kivFinish resolves with the value", async () => {
  const page = makePage({});
  const pending = page.run("NativeBridge.tts.voices()");
  page.run("__kivFinish('r1', true, [{id: 'v'}])");
  assert.deepEqual(plain(await pending), [{ id: "v" }]);
});

test("__kivFinish rejects with the text, or the default text for a falsy value", async (t) => {
  for (const [value, message] of [["'磁盘已满'", "磁盘已满"], ["''", "原生端错误"], ["null", "原生端错误"],
                                  ["undefined", "原生端错误"], ["0", "原生端错误"]]) {
    await t.test(value, async () => {
      const page = makePage({});
      const pending = page.run("NativeBridge.storage.stats()");
      page.run(`__kivFinish('r1', false, ${value})`);
      const PageError = page.run("Error");
      await assert.rejects(pending, (err) => err instanceof PageError && err.message === message);
    });
  }
});

test("__kivFinish settles each call once and ignores unknown ids", async () => {
  const page = makePage({});
  const first = page.run("NativeBridge.storage.stats()");
  const second = page.run("NativeBridge.storage.stats()");
  page.run("__kivFinish('r9', true, 'stray'); __kivFinish('__proto__', true, 1); __kivFinish('r2', true, 'two')");
  page.run("__kivFinish('r2', false, 'late'); __kivFinish('r1', true, 'one'); __kivFinish('r1', false, 'again')");
  assert.equal(await first, "one");
  assert.equal(await second, "two");
});

test("a call whose posting throws rejects with that exception; a notification stays silent", async () => {
  const page = makePage({});
  page.postThrows = true;
  await assert.rejects(page.run("NativeBridge.account.status()"), /handler kiv missing/);
  assert.doesNotThrow(() => page.run("NativeBridge.tts.stop(); __KIV_ASSETS.cancel()"));
  page.postThrows = false;
  page.run("NativeBridge.account.status()");
  assert.equal(page.sent[0].id, "r2");
  page.run("__kivFinish('r1', true, 'ignored')");
});

test("a call whose arguments cannot be written rejects instead of hanging", async () => {
  const page = makePage({});
  const PageTypeError = page.run("TypeError");
  await assert.rejects(page.run("const o = {}; o.self = o; NativeBridge.zipvoiceSynth(o)"),
                       (err) => err instanceof PageTypeError);
  assert.equal(page.sent.length, 0);
});

test("a second injection changes nothing", async () => {
  const page = makePage(fullValues);
  const bridge = page.window.NativeBridge;
  const finish = page.window.__kivFinish;
  const pending = page.run("NativeBridge.tts.voices()");
  page.inject();
  assert.equal(page.window.NativeBridge, bridge);
  assert.equal(page.window.__kivFinish, finish);
  assert.equal(page.listeners.error.length, 1);
  assert.equal(page.listeners.unhandledrejection.length, 1);
  page.run("NativeBridge.tts.voices()");
  assert.equal(page.sent[1].id, "r2");
  page.run("__kivFinish('r1', true, 'first')");
  assert.equal(await pending, "first");
  page.run("console.error('once')");
  assert.equal(page.sent.filter((m) => m.method === "jlog").length, 1);
  assert.equal(page.consoleErrors.length, 1);
});

const noCaps = {
  form: "desktop",
  input: { pointer: true, touch: false, keyboard: true },
  groups: { file: true, window: true, tts: true, browser: true, storage: true, llm: false, assets: true, net: true },
  ops: {
    "input.clickZones": true,
    "menu.contextBlock": true,
    "window.mini": true,
    "tts.webProvider": false,
    "tts.voiceSettings": false,
    "tts.check": true,
    "tts.builtin": true,
    "tts.defaultBuiltin": true,
    "tts.meloMigration": true,
  },
};

test("with nothing installed only the always-defined globals exist", () => {
  const page = makePage({});
  const w = page.window;
  assert.deepEqual(plain(w.__KIV_MAC_PIPER), { exe: "", dir: "", model: "melo:0" });
  assert.deepEqual(plain(w.__KIV_MAC_MELO), { exe: "", dir: "" });
  for (const name of ["__KIV_APP_VERSION", "__KIV_MAC_AISHELL", "__KIV_MAC_MATCHA", "__KIV_MAC_FANCHEN",
                      "__KIV_MAC_ZIPVOICE", "__KIV_LLM"]) {
    assert.equal(name in w, false, name);
  }
  assert.deepEqual(plain(w.__KIV_NET), { proxy: "/__kiv_proxy" });
  assert.equal(w.__KIV_ASSETS.onProgress, null);
  assert.deepEqual(plain(w.__KIV_CAPS), noCaps);
});

test("installed engines, the version and the models appear", () => {
  const w = makePage(fullValues).window;
  const sherpa = fullValues.sherpaExe;
  assert.deepEqual(plain(w.__KIV_MAC_PIPER), { exe: fullValues.piperExe, dir: fullValues.piperModels, model: "melo:0" });
  assert.deepEqual(plain(w.__KIV_MAC_MELO), { exe: sherpa, dir: fullValues.meloDir });
  assert.equal(w.__KIV_APP_VERSION, "1.0.0");
  assert.deepEqual(plain(w.__KIV_MAC_AISHELL), { exe: sherpa, dir: fullValues.aishellDir });
  assert.deepEqual(plain(w.__KIV_MAC_MATCHA), { exe: sherpa, dir: fullValues.matchaDir });
  assert.deepEqual(plain(w.__KIV_MAC_FANCHEN), { exe: sherpa, dir: fullValues.fanchenDir });
  assert.deepEqual(plain(w.__KIV_MAC_ZIPVOICE), { exe: sherpa, dir: fullValues.zipvoiceDir, espeak: fullValues.espeakData });
  assert.deepEqual(plain(w.__KIV_LLM.models), fullValues.llm.models);
  assert.deepEqual(plain(w.__KIV_LLM.embeds).map((m) => m.id), ["bge-small", "bge-m3"]);
  assert.equal(w.__KIV_LLM.embedAvailable, true);
  assert.deepEqual(plain(w.__KIV_CAPS), { ...noCaps, groups: { ...noCaps.groups, llm: true } });
});

test("each conditional engine global follows its own folder", async (t) => {
  const globals = { aishellDir: "__KIV_MAC_AISHELL", matchaDir: "__KIV_MAC_MATCHA", fanchenDir: "__KIV_MAC_FANCHEN",
                    zipvoiceDir: "__KIV_MAC_ZIPVOICE", appVersion: "__KIV_APP_VERSION" };
  for (const [key, name] of Object.entries(globals)) {
    await t.test(key, () => {
      const w = makePage({ [key]: "/x" }).window;
      for (const other of Object.values(globals)) assert.equal(other in w, other === name, other);
    });
  }
});

test("the model feature follows the model information", async (t) => {
  const chat = { id: "qwen-1.5b", kind: "chat" };
  const embed = { id: "bge-small", kind: "embed" };
  const cases = [
    ["chat models only", { available: true, embedAvailable: false, models: [chat] }, true, [], false],
    ["embedAvailable without embed models", { available: true, embedAvailable: true, models: [chat] }, true, [], false],
    ["embed models but embedAvailable false", { available: true, embedAvailable: false, models: [chat, embed] }, true,
      ["bge-small"], false],
    ["models but not available", { available: false, embedAvailable: true, models: [chat, embed] }, false],
    ["models missing", { available: true }, true, [], false],
  ];
  for (const [name, llm, defined, embeds, embedAvailable] of cases) {
    await t.test(name, () => {
      const w = makePage({ llm }).window;
      assert.equal("__KIV_LLM" in w, defined);
      assert.equal(w.__KIV_CAPS.groups.llm, defined);
      if (!defined) return;
      assert.deepEqual(plain(w.__KIV_LLM.embeds).map((m) => m.id), embeds);
      assert.equal(w.__KIV_LLM.embedAvailable, embedAvailable);
    });
  }
});

test("the declaration claims only what the dispatch table answers", () => {
  const claims = {
    groups: { file: true, window: true, tts: false, browser: false, storage: false, llm: false, assets: true, net: true },
    ops: { "window.mini": false, "tts.voiceSettings": false, "tts.check": false, "tts.builtin": false,
           "tts.defaultBuiltin": false, "tts.meloMigration": true },
  };
  const w = makePage({ ...fullValues, claims }).window;
  assert.deepEqual(plain(w.__KIV_CAPS.groups), claims.groups);
  assert.deepEqual(plain(w.__KIV_CAPS.ops), {
    ...noCaps.ops, "window.mini": false, "tts.voiceSettings": false, "tts.check": false, "tts.builtin": false,
    "tts.defaultBuiltin": false, "tts.meloMigration": true,
  });
  // A claimed group still needs its global: no models installed, no llm even when claimed.
  const bare = makePage({ claims: { ...claims, groups: { ...claims.groups, llm: true } } }).window;
  assert.equal(bare.__KIV_CAPS.groups.llm, false);
});

test("inserted texts come through unchanged", () => {
  const awkward = "/Users/o'neil/\"书\"\\dir\n\r\t\u2028\u2029</script>${x}`@@meloDir@@";
  const values = { ...fullValues, appVersion: `1.0 "${awkward}"` };
  for (const key of Object.keys(values)) if (key.endsWith("Dir") || key.endsWith("Exe")) values[key] = `${awkward}/${key}`;
  values.llm = { available: true, embedAvailable: true, models: [{ id: awkward, kind: "embed" }] };
  const w = makePage(values).window;
  assert.equal(w.__KIV_MAC_MELO.dir, `${awkward}/meloDir`);
  assert.equal(w.__KIV_MAC_PIPER.exe, `${awkward}/piperExe`);
  assert.equal(w.__KIV_MAC_ZIPVOICE.dir, `${awkward}/zipvoiceDir`);
  assert.equal(w.__KIV_MAC_AISHELL.exe, `${awkward}/sherpaExe`);
  assert.equal(w.__KIV_APP_VERSION, `1.0 "${awkward}"`);
  assert.equal(w.__KIV_LLM.embeds[0].id, awkward);
});

test("console.error is forwarded and still printed", () => {
  const page = makePage({});
  const obj = { a: [1, "x"] };
  page.run("globalThis.cyclic = {}; cyclic.self = cyclic");
  page.window.console.error("加载失败", obj, null, 5, undefined, page.window.cyclic);
  assert.deepEqual(page.sent, [{ method: "jlog",
    args: { msg: 'console.error: 加载失败 {"a":[1,"x"]} null 5 undefined [object Object]' } }]);
  assert.equal(page.consoleErrors.length, 1);
  assert.equal(page.consoleErrors[0][1], obj);
  assert.equal(page.consoleErrors[0].length, 6);
  page.postThrows = true;
  assert.doesNotThrow(() => page.window.console.error("still printed"));
  assert.equal(page.consoleErrors.length, 2);
});

test("error events are forwarded", async (t) => {
  const cases = [
    [{ message: "boom", filename: "http://127.0.0.1/app.js", lineno: 12 }, "JS错误: boom @http://127.0.0.1/app.js:12"],
    [{ message: "", error: new Error("inner"), filename: "", lineno: 0 }, "JS错误: Error: inner @:0"],
    [{ message: "no place" }, "JS错误: no place @:0"],
  ];
  for (const [event, msg] of cases) {
    await t.test(msg, () => {
      const page = makePage({});
      page.listeners.error[0](event);
      assert.deepEqual(page.sent, [{ method: "jlog", args: { msg } }]);
    });
  }
});

test("unhandled rejections are forwarded", async (t) => {
  const cases = [
    [{ reason: new Error("nope") }, "Promise拒绝: nope"],
    [{ reason: "plain text" }, "Promise拒绝: plain text"],
    [{ reason: { message: "" } }, "Promise拒绝: [object Object]"],
    [{}, "Promise拒绝: undefined"],
  ];
  for (const [event, msg] of cases) {
    await t.test(msg, () => {
      const page = makePage({});
      page.listeners.unhandledrejection[0](event);
      assert.deepEqual(page.sent, [{ method: "jlog", args: { msg } }]);
    });
  }
});

test("diagnostics never throw", () => {
  const page = makePage({});
  const unprintable = Object.create(null);
  assert.doesNotThrow(() => page.listeners.unhandledrejection[0]({ reason: unprintable }));
  assert.doesNotThrow(() => page.listeners.error[0]({ message: "", error: unprintable }));
  page.postThrows = true;
  assert.doesNotThrow(() => page.listeners.error[0]({ message: "x" }));
  assert.doesNotThrow(() => page.listeners.unhandledrejection[0]({ reason: "x" }));
});

test("only frames of the kernel's server or folder get the bridge", async (t) => {
  const served = ["http://127.0.0.1:48000/index.html", "http://127.0.0.1:48000/sub/frame.html?x=1",
                  "http://localhost:48000/", "file:///opt/lanjuan/share/lanjuan/www/index.html",
                  "file:///opt/lanjuan/share/lanjuan/www/a/b.html"];
  const foreign = ["http://127.0.0.1:8080/index.html", "http://127.0.0.1:4800/", "http://127.0.0.2:48000/",
                   "https://127.0.0.1:48000/", "http://evil.example:48000/", "file:///opt/lanjuan/share/lanjuan/wwwx/index.html",
                   "file:///tmp/index.html", "about:blank"];
  for (const href of served) {
    await t.test(href, () => {
      const page = makePage(fullValues, href);
      assert.equal(page.run("typeof NativeBridge"), "object");
      page.run("NativeBridge.tts.voices(); console.error('x')");
      assert.deepEqual(page.raw.map((m) => [m.method, m.secret]), [["ttsVoices", kernel.secret], ["jlog", kernel.secret]]);
    });
  }
  for (const href of foreign) {
    await t.test(href, () => {
      const page = makePage(fullValues, href);
      for (const global of ["NativeBridge", "__kivFinish", "__KIV_CAPS", "__KIV_ASSETS", "__KIV_NET", "__KIV_MAC_PIPER"])
        assert.equal(page.run("typeof window." + global), "undefined", global);
      page.run("console.error('x')");
      assert.equal(page.handler.postMessage, page.originalPost, "the handler is left as it was");
      page.expectSecret = false;
      page.run(`window.webkit.messageHandlers.kiv.postMessage('{"method":"jlog"}')`);
      assert.deepEqual(page.bodies, ['{"method":"jlog"}']);
      assert.deepEqual(page.listeners, {});
      assert.equal(page.consoleErrors.length, 1, "the page's console is left as it was");
    });
  }
});

test("without a server only the folder is the kernel's", () => {
  const page = makePage({ kernelOrigins: [] }, kernelPage);
  assert.equal(page.run("typeof NativeBridge"), "undefined");
  const fallback = makePage({ kernelOrigins: [] }, "file:///opt/lanjuan/share/lanjuan/www/index.html");
  assert.equal(fallback.run("typeof NativeBridge"), "object");
});

test("what the kernel posts to the handler itself gets the secret as its last member, unchanged otherwise", () => {
  const page = makePage(fullValues);
  const tail = ',"secret":' + JSON.stringify(kernel.secret) + "}";
  const cases = [
    ['{"id":"x","method":"llmStatus","args":{"n":12345678901234567890,"t":"\\u00e9}"}}',
      '{"id":"x","method":"llmStatus","args":{"n":12345678901234567890,"t":"\\u00e9}"}}'.slice(0, -1) + tail],
    ["  {}  ", '{"secret":' + JSON.stringify(kernel.secret) + "}"],
    ['{"method":"jlog","secret":"guess"}', '{"method":"jlog","secret":"guess"' + tail],
    ['["method","jlog"]', '["method","jlog"]'],
    ["not json", "not json"],
  ];
  for (const [body] of cases) page.handler.postMessage(body);
  page.handler.postMessage(42);
  assert.deepEqual(page.bodies.slice(0, cases.length), cases.map((c) => c[1]));
  assert.equal(page.bodies[cases.length], 42);
});

/*
 * Holds the script that gives a kernel page its end of the bridge. It checks its frame first and
 * leaves without a trace elsewhere, then sets up messaging, and only then builds the objects that
 * use it. Requests go through call, whose promise window.__kivFinish settles by id, or through
 * notify, which sends no id and expects no answer. The engine, LLM and asset globals are set
 * before the capability object, which narrows the shell's claims by the globals that exist. The
 * error hooks come last and forward page errors as jlog messages.
 */
#pragma once
// The text of the page script. Each @@name@@ is replaced by an encoded script literal
// (buildPageScript); everything else is emitted as it stands.
#include <string_view>

namespace kiv {

// The raw string ends at the first )JS" so the script must not contain that sequence. postBody is
// bound to the handler's original postMessage before that is replaced; post uses it directly, so
// its messages do not get the secret twice. withSecret edits the text of bodies the kernel posts
// itself: {"a":1} gains a comma and the secret as last member, {} gains it without a comma, and a
// body that is not an object's text passes unchanged. The NativeBridge test stops a second run
// from wrapping the handler and console.error again.
inline constexpr std::string_view kPageScriptTemplate = R"JS((function () {
  "use strict";
  // Only the kernel's own frames get the bridge. The injection's allow list cannot tell ports
  // apart, so another local server's page can run this script too: it leaves before anything
  // of the bridge exists.
  const kernelOrigins = @@kernelOrigins@@;
  const kernelFolder = @@kernelFolder@@;
  const fromKernel = kernelOrigins.indexOf(location.origin) >= 0 ||
    (kernelFolder !== "" && location.protocol === "file:" && location.href.indexOf(kernelFolder) === 0);
  if (!fromKernel) return;
  if (window.NativeBridge) return;

  // Call machinery: one pending entry per call id, settled by the shell's replies.
  const pending = new Map();
  let counter = 0;

  // The shell answers only messages that carry this run's secret. The kernel's frames get it
  // on everything they post, also on what the kernel posts to the handler itself, which takes
  // it as its last member; frames without this script cannot add it.
  const secret = @@secret@@;
  let postBody = function (body) { window.webkit.messageHandlers.kiv.postMessage(body); };
  function withSecret(body) {
    if (typeof body !== "string") return body;
    const text = body.trim();
    if (text.charAt(0) !== "{" || text.charAt(text.length - 1) !== "}") return body;
    const empty = text.slice(1, -1).trim() === "";
    return text.slice(0, -1) + (empty ? "" : ",") + "\"secret\":" + JSON.stringify(secret) + "}";
  }
  try {
    const handler = window.webkit.messageHandlers.kiv;
    const postMessage = handler.postMessage;
    postBody = function (body) { return postMessage.call(handler, body); };
    handler.postMessage = function (body) { return postBody(withSecret(body)); };
  } catch (e) {}

  function post(message) {
    message.secret = secret;
    postBody(JSON.stringify(message));
  }

  function call(method, args) {
    return new Promise(function (resolve, reject) {
      counter += 1;
      const id = "r" + counter;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post({ id: id, method: method, args: args === undefined ? {} : args });
      } catch (e) {
        pending.delete(id);
        reject(e);
      }
    });
  }

  function notify(method, args) {
    try {
      post({ method: method, args: args === undefined ? {} : args });
    } catch (e) {}
  }

  window.__kivFinish = function (id, ok, value) {
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (ok === true) entry.resolve(value);
    else entry.reject(new Error(value || "原生端错误"));
  };

  function number(v, fallback) { return parseFloat(v) || fallback; }
  function integer(v, fallback) { return parseInt(v, 10) || fallback; }
  function sherpaArgs(text, sid, speed) {
    return { text: text, sid: integer(sid, 0), speed: number(speed, 1) };
  }

  window.NativeBridge = {
    platform: "macos",
    pickFiles: function () { return notify("pickFiles"); },
    saveFile: function (name, base64) { return call("saveFile", { name: name, base64: base64 }); },
    openURL: function (url) { return notify("openURL", { url: url }); },
    browserOpen: function (url) { return notify("browserOpen", { url: url || "" }); },
    browser: function (op, rect, url) {
      return notify("browser", { op: op || "show", rect: rect || null, url: url || "" });
    },
    keepScreenOn: function () {},
    pickPath: function (kind) { return notify("pickPath", { kind: kind }); },
    miniWindow: function (on, top, book) {
      return notify("miniWindow", { on: !!on, top: !!top, book: book || "" });
    },
    alwaysOnTop: function (on) { return notify("alwaysOnTop", { on: !!on }); },
    chrome: function (dark) { return notify("chrome", { dark: !!dark }); },
    tts: {
      voices: function () { return call("ttsVoices"); },
      speak: function (a, b, c, d, e, f) {
        if (typeof a === "string" && a.charAt(0) === "{") {
          let options;
          try { options = JSON.parse(a); } catch (err) { options = { text: a }; }
          return call("ttsSpeak", options);
        }
        return call("ttsSpeak", {
          text: a, voiceId: b || "", rate: number(c, 1), pitch: number(d, 1), volume: number(e, 1), utteranceId: f
        });
      },
      pause: function () { return notify("ttsPause"); },
      resume: function () { return notify("ttsResume"); },
      stop: function () { return notify("ttsStop"); },
      // Why system voices are missing, if they are: { ok, reason, modules }.
      check: function () { return call("ttsCheck"); },
      synth: function (text, model, exe, lengthScale, args) {
        return call("piperSynth", {
          text: text, model: model, exe: exe, lengthScale: number(lengthScale, 1), args: args || ""
        });
      },
      synthMelo: function (text, sid, speed) { return call("meloSynth", sherpaArgs(text, sid, speed)); },
      synthAishell: function (text, sid, speed) {
        return call("meloSynth", Object.assign(sherpaArgs(text, sid, speed), { engine: "aishell" }));
      },
      synthMatcha: function (text, sid, speed) {
        return call("meloSynth", Object.assign(sherpaArgs(text, sid, speed), { engine: "matcha" }));
      },
      synthFanchen: function (text, sid, speed) {
        return call("meloSynth", Object.assign(sherpaArgs(text, sid, speed), { engine: "fanchen" }));
      }
    },
    piperModels: function (dir) { return call("piperModels", { dir: dir || "" }); },
    extractZip: function (zip) { return call("extractZip", { zip: zip || "" }); },
    zipvoiceSynth: function (o) { return call("zipvoiceSynth", o || {}); },
    storage: {
      stats: function () { return call("storageStats"); },
      clear: function (ids) { return call("storageClear", { ids: ids || [] }); }
    },
    browserDir: {
      get: function () { return call("browserDirGet"); },
      set: function (p) { return call("browserDirSet", { path: p || "" }); }
    },
    account: {
      status: function () { return call("accountStatus"); },
      // name may be a user name or an e-mail address.
      login: function (name, pass) { return call("accountLogin", { name: name || "", pass: pass || "" }); },
      register: function (name, pass, email) {
        return call("accountRegister", { name: name || "", pass: pass || "", email: email || "" });
      },
      findAsk: function (email) { return call("accountFindAsk", { email: email || "" }); },
      findCheck: function (email, code, newPass) {
        return call("accountFindCheck", { email: email || "", code: code || "", newpass: newPass || "" });
      },
      logout: function () { return call("accountLogout"); },
      deleteMe: function () { return call("accountDeleteMe"); },
      exportData: function () { return call("accountExport"); },
      shelf: function () { return call("accountShelf"); },
      shelfApply: function (add, remove) {
        return call("accountShelfApply", { add: add || [], remove: remove || [] });
      },
      rec: function (w, size) { return call("accountRec", { w: w || "", size: size || 60 }); },
      server: {
        get: function () { return call("accountServerGet"); },
        set: function (u) { return call("accountServerSet", { url: u || "" }); }
      }
    }
  };

  // Offline engines; older kernels read these beside __KIV_CAPS.
  window.__KIV_MAC_PIPER = { exe: @@piperExe@@, dir: @@piperModels@@, model: "melo:0" };
  window.__KIV_MAC_MELO = { exe: @@sherpaExe@@, dir: @@meloDir@@ };
  if (@@appVersion@@) window.__KIV_APP_VERSION = @@appVersion@@;
  if (@@aishellDir@@) window.__KIV_MAC_AISHELL = { exe: @@sherpaExe@@, dir: @@aishellDir@@ };
  if (@@matchaDir@@) window.__KIV_MAC_MATCHA = { exe: @@sherpaExe@@, dir: @@matchaDir@@ };
  if (@@fanchenDir@@) window.__KIV_MAC_FANCHEN = { exe: @@sherpaExe@@, dir: @@fanchenDir@@ };
  if (@@zipvoiceDir@@) {
    window.__KIV_MAC_ZIPVOICE = { exe: @@sherpaExe@@, dir: @@zipvoiceDir@@, espeak: @@espeakData@@ };
  }

  window.__KIV_NET = { proxy: "/__kiv_proxy" };

  const llm = @@llmInfo@@;
  if (llm && llm.available) {
    const models = Array.isArray(llm.models) ? llm.models : [];
    const embeds = models.filter(function (m) { return !!m && m.kind === "embed"; });
    window.__KIV_LLM = {
      models: models,
      embeds: embeds,
      embedAvailable: !!llm.embedAvailable && embeds.length > 0,
      status: function () { return call("llmStatus"); },
      start: function (model) { return call("llmStart", { model: model || "" }); },
      stop: function () { return notify("llmStop"); }
    };
  }

  window.__KIV_ASSETS = {
    list: function () { return call("assetsList"); },
    pick: function (packId) { return call("assetsPick", { pack: packId }); },
    install: function (packId, url) { return call("assetsInstall", { pack: packId, url: url || "" }); },
    remove: function (packId) { return call("assetsRemove", { pack: packId }); },
    setUrl: function (packId, url) { return notify("assetsSetUrl", { pack: packId, url: url || "" }); },
    reveal: function () { return notify("assetsReveal"); },
    cancel: function () { return notify("assetsCancel"); },
    cloud: function (force) { return call("assetsCloud", { force: !!force }); },
    cloudInstall: function (packId) { return call("assetsCloudInstall", { pack: packId }); },
    setServer: function (url, code) {
      return call("assetsSetServer", { url: url || "", code: code === null || code === undefined ? "" : code });
    },
    onProgress: null
  };

  // What the shell offers; the kernel shows only the sections listed here. The claims come
  // from the dispatch table, so nothing is offered that has no handler.
  const claims = @@claims@@;
  const caps = {
    form: "desktop",
    input: { pointer: true, touch: false, keyboard: true },
    groups: {
      file: claims.groups.file,
      window: claims.groups.window,
      tts: claims.groups.tts,
      browser: claims.groups.browser,
      storage: claims.groups.storage,
      llm: claims.groups.llm,
      assets: claims.groups.assets,
      net: claims.groups.net
    },
    ops: {
      "input.clickZones": true,
      "menu.contextBlock": true,
      "window.mini": claims.ops["window.mini"],
      "tts.webProvider": false,
      // Nothing on this desktop opens a speech settings page.
      "tts.voiceSettings": false,
      "tts.check": claims.ops["tts.check"],
      "tts.builtin": claims.ops["tts.builtin"] && !!(window.__KIV_MAC_PIPER || window.__KIV_MAC_MELO),
      "tts.defaultBuiltin": claims.ops["tts.defaultBuiltin"] && !!window.__KIV_MAC_PIPER,
      "tts.meloMigration": claims.ops["tts.meloMigration"] && !!window.__KIV_MAC_MELO
    }
  };
  caps.groups.llm = caps.groups.llm && !!window.__KIV_LLM;
  caps.groups.assets = caps.groups.assets && !!window.__KIV_ASSETS;
  caps.groups.net = caps.groups.net && !!window.__KIV_NET;
  window.__KIV_CAPS = caps;

  // Diagnostics: the page's errors go to the shell's log.
  function jlog(msg) {
    try {
      post({ method: "jlog", args: { msg: msg } });
    } catch (e) {}
  }

  window.addEventListener("error", function (ev) {
    try {
      const message = ev.message || String(ev.error);
      jlog("JS错误: " + message + " @" + (ev.filename || "") + ":" + (ev.lineno || 0));
    } catch (e) {}
  });

  window.addEventListener("unhandledrejection", function (ev) {
    try {
      const reason = ev.reason;
      jlog("Promise拒绝: " + (reason && reason.message ? reason.message : String(reason)));
    } catch (e) {}
  });

  const consoleError = console.error;
  console.error = function () {
    const args = Array.prototype.slice.call(arguments);
    try {
      const parts = args.map(function (a) {
        if (typeof a === "object") {
          try {
            const text = JSON.stringify(a);
            if (text !== undefined) return text;
          } catch (e) {}
        }
        return String(a);
      });
      jlog("console.error: " + parts.join(" "));
    } catch (e) {}
    if (typeof consoleError === "function") return consoleError.apply(console, args);
  };
})();
)JS";

}  // namespace kiv

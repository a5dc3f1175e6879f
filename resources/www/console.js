// The sample kernel's console: shows what the shell injected and exercises the bridge. Every
// finding also goes to the shell's log through "jlog", where the end-to-end tests read it.
(function () {
  "use strict";
  function jlog(msg) {
    try {
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: "console: " + msg } }));
    } catch (e) { /* no shell */ }
  }
  function show(id, value) {
    document.getElementById(id).textContent = typeof value === "string" ? value : JSON.stringify(value, null, 2);
  }
  function check(line) {
    document.getElementById("checks").textContent += line + "\n";
    jlog(line);
  }
  if (!window.NativeBridge) {
    show("caps", "未注入 NativeBridge（不在岚卷中运行）");
    return;
  }

  var caps = window.__KIV_CAPS;
  show("caps", caps);
  jlog("caps " + JSON.stringify(caps));
  var engines = {
    platform: NativeBridge.platform,
    version: window.__KIV_APP_VERSION || null,
    net: window.__KIV_NET || null,
    piper: window.__KIV_MAC_PIPER || null,
    melo: window.__KIV_MAC_MELO || null,
    aishell: window.__KIV_MAC_AISHELL || null,
    matcha: window.__KIV_MAC_MATCHA || null,
    fanchen: window.__KIV_MAC_FANCHEN || null,
    zipvoice: window.__KIV_MAC_ZIPVOICE || null,
  };
  show("engines", engines);
  jlog("engines " + JSON.stringify(engines));
  jlog("llm global " + (window.__KIV_LLM ? JSON.stringify({ models: __KIV_LLM.models, embedAvailable: __KIV_LLM.embedAvailable }) : "absent"));

  // Watch every reply the shell evaluates, to see replies to raw posts and to prove that
  // notify-style messages get none.
  var finishes = [];
  var pageFinish = window.__kivFinish;
  window.__kivFinish = function (id, ok, value) {
    finishes.push({ id: id, ok: ok, value: value });
    return pageFinish(id, ok, value);
  };
  function waitFor(pred, ms) {
    return new Promise(function (resolve) {
      var start = Date.now();
      (function poll() {
        if (pred() || Date.now() - start > ms) resolve(pred());
        else setTimeout(poll, 20);
      })();
    });
  }

  window.KivNative = window.KivNative || {};
  window.KivNative.onTtsDone = function (id) { check("event onTtsDone " + id); };

  var tricky = 'say "hi"\\n\nline2 \\ end\t"';
  Promise.resolve()
    .then(function () {
      return window.__KIV_ASSETS.list().then(function (listing) {
        show("packs", listing);
        check("reply assetsList ok packs=" + listing.packs.map(function (p) { return p.id; }).join(","));
      });
    })
    .then(function () {
      // The status call is sent raw so the console works whether or not __KIV_LLM is offered.
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ id: "console-status", method: "llmStatus", args: {} }));
      return waitFor(function () { return finishes.some(function (f) { return f.id === "console-status"; }); }, 5000);
    })
    .then(function () {
      var f = finishes.filter(function (x) { return x.id === "console-status"; })[0];
      show("llm", f ? f.value : "no answer");
      check("reply llmStatus " + (f && f.ok ? "ok running=" + f.value.running + " available=" + f.value.available : "missing"));
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ id: "console-unknown", method: "noSuchMethod", args: {} }));
      return waitFor(function () { return finishes.some(function (f) { return f.id === "console-unknown"; }); }, 5000);
    })
    .then(function () {
      var f = finishes.filter(function (x) { return x.id === "console-unknown"; })[0];
      check("reply unknown " + (f ? (f.ok ? "ok" : "not-ok " + f.value) : "missing"));
      // Replies to the page script's own calls ("r" ids) may land meanwhile, from the panels
      // loading beside the console; only a reply with any other id could answer the notify.
      function stray() { return finishes.filter(function (f) { return !/^r\d+$/.test(f.id); }).length; }
      var before = stray();
      __KIV_ASSETS.setUrl("voice", tricky);
      return new Promise(function (r) { setTimeout(r, 300); }).then(function () {
        check("notify replies=" + (stray() - before));
      });
    })
    .then(function () { return __KIV_ASSETS.list(); })
    .then(function (listing) {
      var voice = listing.packs.filter(function (p) { return p.id === "voice"; })[0];
      check("roundtrip " + (voice && voice.url === tricky ? "same" : "changed " + JSON.stringify(voice && voice.url)));
      __KIV_ASSETS.setUrl("voice", "");
      check("ready");
    })
    .catch(function (e) { check("error " + (e && e.message)); })
    .then(function () {
      // The checks above count every reply; panels start their own calls once they are done.
      window.__kivConsoleDone = true;
      window.dispatchEvent(new Event("kiv-console-done"));
    });
})();

// The sample kernel's speech panel: system voices with their end events, offline synthesis with
// playback, and the voice check. It builds its own card, so index.html only links it.
(function () {
  "use strict";
  if (!window.NativeBridge) return;
  var tts = NativeBridge.tts;

  function el(tag, attrs, children) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { node[k] = attrs[k]; });
    (children || []).forEach(function (c) { node.appendChild(typeof c === "string" ? document.createTextNode(c) : c); });
    return node;
  }
  function jlog(msg) {
    try {
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: "speech: " + msg } }));
    } catch (e) { /* no shell */ }
  }

  var voices = el("select", { id: "speech-voices" });
  var text = el("textarea", { id: "speech-text", rows: 3, cols: 60, value: "你好，这是岚卷的朗读测试。第二句话在这里。" });
  var events = el("pre", { id: "speech-events" });
  var check = el("pre", { id: "speech-check" }, ["…"]);
  var player = el("audio", { id: "speech-audio", controls: true });
  var engine = el("select", { id: "speech-engine" }, ["melo", "aishell", "matcha", "fanchen", "piper"].map(function (e) {
    return el("option", { value: e }, [e]);
  }));
  var counter = 0;

  function show(line) {
    events.textContent = line + "\n" + events.textContent;
    jlog(line);
  }
  function button(label, onClick) { return el("button", { textContent: label, onclick: onClick }); }

  function speak() {
    counter += 1;
    var id = "utt-" + counter;
    show("speak " + id);
    tts.speak(text.value, voices.value, 1, 1, 1, id).then(
      function () { show("queued " + id); },
      function (e) { show("speak failed " + id + ": " + e.message); });
  }
  function synthesize() {
    var started = Date.now();
    var chosen = engine.value;
    var request = chosen === "piper"
      ? tts.synth(text.value, "zh_CN-huayan-medium", "", 1, "")
      : tts["synth" + chosen.charAt(0).toUpperCase() + chosen.slice(1)](text.value, 0, 1);
    request.then(function (base64) {
      player.src = "data:audio/wav;base64," + base64;
      player.play().catch(function () {});
      show("synth " + chosen + " ok " + base64.length + " chars in " + (Date.now() - started) + " ms");
    }, function (e) { show("synth " + chosen + " failed: " + e.message); });
  }

  var previousDone = window.KivNative && window.KivNative.onTtsDone;
  window.KivNative = window.KivNative || {};
  window.KivNative.onTtsDone = function (id) {
    show("done " + id);
    if (typeof previousDone === "function") previousDone(id);
  };

  var card = el("section", { className: "card", id: "speech" }, [
    el("h2", {}, ["朗读 · 系统语音与离线合成"]),
    el("p", {}, ["语音：", voices]),
    text,
    el("p", {}, [
      button("朗读", speak), button("暂停", function () { tts.pause(); show("pause"); }),
      button("继续", function () { tts.resume(); show("resume"); }),
      button("停止", function () { tts.stop(); show("stop"); }),
    ]),
    el("p", {}, ["离线引擎：", engine, button("合成并播放", synthesize), player]),
    el("h2", {}, ["语音检查 tts.check()"]), check,
    el("h2", {}, ["事件"]), events,
  ]);
  document.body.appendChild(card);

  tts.voices().then(function (list) {
    list.forEach(function (v) { voices.appendChild(el("option", { value: v.id }, [v.name])); });
    show("voices " + list.length + (list.length ? " first " + list[0].lang : ""));
  }, function (e) { show("voices failed: " + e.message); });
  if (tts.check) {
    tts.check().then(function (r) {
      check.textContent = (r.ok ? "✅ " : "⚠️ ") + r.reason + (r.modules.length ? "（模块：" + r.modules.join("，") + "）" : "");
      check.className = r.ok ? "ok" : "warn";
      show("check " + (r.ok ? "ok" : "missing") + " " + r.reason);
    });
  }
})();

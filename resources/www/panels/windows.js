// The mini window and the embedded browser. In the main window: a card that opens a book in the
// mini window and hears when it closes. With "?mini=1&book=…" this page is the mini window's
// own kernel: a compact reader for that book with its pin, chrome and close buttons.
(function () {
  "use strict";
  var params = new URLSearchParams(location.search);
  var isMini = params.get("mini") === "1";
  function jlog(msg) {
    try {
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: (isMini ? "mini: " : "windows: ") + msg } }));
    } catch (e) { /* no shell */ }
  }
  function el(tag, attrs, text) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    if (text) node.textContent = text;
    return node;
  }
  if (!window.NativeBridge) return;

  if (isMini) {
    var book = params.get("book") || "";
    Array.prototype.forEach.call(document.body.children, function (child) {
      if (child.tagName !== "SCRIPT") child.hidden = true;
    });
    document.title = "小窗 · " + book;
    var reader = el("section", { "class": "card mini" });
    reader.appendChild(el("h2", {}, "📖 小窗阅读"));
    reader.appendChild(el("p", { id: "mini-book" }, "书：" + (book || "（未指定）")));
    reader.appendChild(el("p", { "class": "subtitle" }, "这是第二个内核实例，有自己的桥接与朗读。"));
    var pinned = false;
    var dark = true;
    var buttons = el("p", {});
    [["置顶", function () { pinned = !pinned; NativeBridge.alwaysOnTop(pinned); jlog("pin " + pinned); }],
     ["深浅色", function () { dark = !dark; NativeBridge.chrome(dark); jlog("chrome dark=" + dark); }],
     ["朗读", function () { NativeBridge.tts.speak("小窗朗读 " + book, "", 0.5, 1, 1, "mini-" + Date.now()).catch(function (e) { jlog("speak " + e.message); }); }],
     ["关闭", function () { NativeBridge.miniWindow(false, false, ""); }]].forEach(function (b) {
      var button = el("button", { type: "button" }, b[0]);
      button.addEventListener("click", b[1]);
      buttons.appendChild(button);
    });
    reader.appendChild(buttons);
    document.body.appendChild(reader);
    window.VadIruzoz = window.VadIruzoz || {};
    window.VadIruzoz.stopSpeaking = function () {
      jlog("stopSpeaking");
      NativeBridge.tts.stop();
    };
    jlog("ready " + book);
    return;
  }

  var card = el("section", { "class": "card", id: "windows-card" });
  card.appendChild(el("h2", {}, "小窗 · miniWindow"));
  var miniRow = el("p", {});
  var bookInput = el("input", { id: "mini-book-id", value: "示例书-1", size: "16" });
  miniRow.appendChild(bookInput);
  function openMini(top) {
    NativeBridge.miniWindow(true, top, bookInput.value);
    miniStatus.textContent = "小窗：" + bookInput.value + (top ? " · 置顶" : "");
  }
  [["打开小窗", function () { openMini(false); }],
   ["置顶打开", function () { openMini(true); }],
   ["关闭小窗", function () { NativeBridge.miniWindow(false, false, ""); }]].forEach(function (b) {
    var button = el("button", { type: "button" }, b[0]);
    button.addEventListener("click", b[1]);
    miniRow.appendChild(button);
  });
  var miniStatus = el("p", { id: "mini-status", "class": "subtitle" }, "小窗未打开");
  card.appendChild(miniRow);
  card.appendChild(miniStatus);
  var header = document.querySelector("header");
  document.body.insertBefore(card, header ? header.nextSibling : null);

  window.KivNative = window.KivNative || {};
  window.KivNative.onMiniClosed = function () {
    miniStatus.textContent = "小窗已关闭 · onMiniClosed";
    jlog("onMiniClosed");
  };
})();

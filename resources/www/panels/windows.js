// The mini window and the embedded browser, for the reader. In the main window a "窗口" button in
// the top bar opens a drawer that opens a book in the mini window and hears when it closes. With
// "?mini=1&book=…" this page is the mini window's own kernel: a compact card for that book, laid
// over the reader, with its pin, chrome, speech and close buttons.
(function () {
  "use strict";
  var params = new URLSearchParams(location.search);
  var isMini = params.get("mini") === "1";
  function jlog(msg) {
    try {
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: (isMini ? "mini: " : "windows: ") + msg } }));
    } catch (e) { /* not inside the shell */ }
  }
  function el(tag, attrs, text) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    if (text) node.textContent = text;
    return node;
  }
  function button(label, action) {
    var b = el("button", { type: "button" }, label);
    b.addEventListener("click", action);
    return b;
  }
  if (!window.NativeBridge) return;
  var style = el("style", {});
  style.textContent =
    ".kiv-mini { position: fixed; inset: 0; z-index: 1000; padding: 20px; background: var(--bg, #f7f5f0); overflow: auto; }" +
    ".kiv-drawer { position: fixed; top: 56px; right: 16px; bottom: 16px; width: min(720px, calc(100% - 32px)); z-index: 900;" +
    " display: flex; flex-direction: column; gap: 8px; padding: 12px 16px; border-radius: 10px; background: var(--card, #fff);" +
    " box-shadow: 0 4px 24px rgba(0,0,0,.25); }" +
    ".kiv-drawer h2 { margin: 4px 0; font-size: 15px; } .kiv-row { display: flex; gap: 6px; flex-wrap: wrap; align-items: center; }" +
    ".kiv-drawer[hidden] { display: none; }" +
    ".kiv-row input { flex: 1; min-width: 120px; font: inherit; padding: 5px 8px; border-radius: 6px; border: 1px solid #bbb; }" +
    ".kiv-status { color: var(--muted, #777); font-size: 13px; margin: 0; }";
  document.head.appendChild(style);

  if (isMini) {
    var book = params.get("book") || "";
    document.title = "小窗 · " + book;
    var card = el("section", { "class": "kiv-mini" });
    card.appendChild(el("h2", {}, "📖 小窗阅读"));
    card.appendChild(el("p", { id: "mini-book" }, "书：" + (book || "（未指定）")));
    card.appendChild(el("p", { "class": "kiv-status" }, "第二个内核实例，有自己的桥接与朗读。"));
    var pinned = false;
    var dark = false;
    var row = el("p", { "class": "kiv-row" });
    row.appendChild(button("置顶", function () { pinned = !pinned; NativeBridge.alwaysOnTop(pinned); jlog("pin " + pinned); }));
    row.appendChild(button("深浅色", function () { dark = !dark; NativeBridge.chrome(dark); jlog("chrome dark=" + dark); }));
    row.appendChild(button("朗读", function () {
      NativeBridge.tts.speak("小窗朗读 " + book, "", 0.5, 1, 1, "mini-" + Date.now()).catch(function (e) { jlog("speak " + e.message); });
    }));
    row.appendChild(button("关闭", function () { NativeBridge.miniWindow(false, false, ""); }));
    card.appendChild(row);
    document.addEventListener("DOMContentLoaded", function () { document.body.appendChild(card); jlog("ready " + book); });
    window.VadIruzoz = window.VadIruzoz || {};
    window.VadIruzoz.stopSpeaking = function () {
      jlog("stopSpeaking");
      NativeBridge.tts.stop();
    };
    return;
  }

  var drawer = el("section", { "class": "kiv-drawer", id: "windows-drawer" });
  drawer.hidden = true;
  drawer.appendChild(el("h2", {}, "小窗"));
  var miniRow = el("div", { "class": "kiv-row" });
  var bookInput = el("input", { id: "mini-book-id", value: "示例书-1", "aria-label": "书的编号" });
  var miniStatus = el("p", { id: "mini-status", "class": "kiv-status" }, "小窗未打开");
  function openMini(top) {
    NativeBridge.miniWindow(true, top, bookInput.value);
    miniStatus.textContent = "小窗：" + bookInput.value + (top ? " · 置顶" : "");
  }
  miniRow.appendChild(bookInput);
  miniRow.appendChild(button("打开小窗", function () { openMini(false); }));
  miniRow.appendChild(button("置顶打开", function () { openMini(true); }));
  miniRow.appendChild(button("关闭小窗", function () { NativeBridge.miniWindow(false, false, ""); }));
  drawer.appendChild(miniRow);
  drawer.appendChild(miniStatus);

  window.KivNative = window.KivNative || {};
  var previousClosed = window.KivNative.onMiniClosed;
  window.KivNative.onMiniClosed = function () {
    if (typeof previousClosed === "function") previousClosed();
    miniStatus.textContent = "小窗已关闭 · onMiniClosed";
    jlog("onMiniClosed");
  };

  document.addEventListener("DOMContentLoaded", function () {
    document.body.appendChild(drawer);
    var toggle = button("窗口", function () {
      drawer.hidden = !drawer.hidden;
      if (window.KivWindowsDrawerChanged) window.KivWindowsDrawerChanged(!drawer.hidden);
    });
    toggle.id = "windows-button";
    var nav = document.querySelector("#topbar nav");
    (nav || document.body).appendChild(toggle);
  });
})();

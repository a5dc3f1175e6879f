// The mini window and the embedded browser, for the reader. In the main window a "窗口" button in
// the top bar opens a drawer that opens a book in the mini window and hears when it closes, and
// shows the browser pane over a reserved area with its address, back, forward, reload and close,
// and the files downloaded in it.
(function () {
  "use strict";
  // The mini window's own page is the reader's compact mode (app/main.js).
  if (new URLSearchParams(location.search).get("mini") === "1") return;
  function jlog(msg) {
    try {
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: "windows: " + msg } }));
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
    ".kiv-drawer { position: fixed; top: 56px; right: 16px; bottom: 16px; width: min(720px, calc(100% - 32px)); z-index: 900;" +
    " display: flex; flex-direction: column; gap: 8px; padding: 12px 16px; border-radius: 10px; background: var(--card, #fff);" +
    " box-shadow: 0 4px 24px rgba(0,0,0,.25); }" +
    ".kiv-drawer h2 { margin: 4px 0; font-size: 15px; } .kiv-row { display: flex; gap: 6px; flex-wrap: wrap; align-items: center; }" +
    ".kiv-drawer[hidden] { display: none; }" +
    ".kiv-row input { flex: 1; min-width: 120px; font: inherit; padding: 5px 8px; border-radius: 6px; border: 1px solid #bbb; }" +
    ".kiv-status { color: var(--muted, #777); font-size: 13px; margin: 0; }" +
    ".kiv-area { flex: 1; min-height: 160px; border: 1px dashed #bbb; border-radius: 6px; }" +
    ".kiv-area-caption { height: 24px; line-height: 24px; padding: 0 8px; font-size: 12px; color: var(--muted, #777); }" +
    "#browser-downloads { padding-left: 18px; max-height: 80px; overflow: auto; }";
  document.head.appendChild(style);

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

  drawer.appendChild(el("h2", {}, "内置浏览器"));
  var browserRow = el("div", { "class": "kiv-row" });
  var address = el("input", { id: "browser-address", value: "", placeholder: "网址，例如 example.com", "aria-label": "网址" });
  browserRow.appendChild(address);
  function go() { NativeBridge.browser("load", areaRect(), address.value); }
  address.addEventListener("keydown", function (e) { if (e.key === "Enter") go(); });
  browserRow.appendChild(button("打开", go));
  var back = button("后退", function () { NativeBridge.browser("back"); });
  var forward = button("前进", function () { NativeBridge.browser("forward"); });
  back.disabled = forward.disabled = true;
  browserRow.appendChild(back);
  browserRow.appendChild(forward);
  browserRow.appendChild(button("刷新", function () { NativeBridge.browser("reload"); }));
  browserRow.appendChild(button("关闭", function () { NativeBridge.browser("close"); }));
  drawer.appendChild(browserRow);
  var browserStatus = el("p", { id: "browser-status", "class": "kiv-status" }, "浏览器未打开");
  drawer.appendChild(browserStatus);
  // The pane covers this area but its top 24 points, where the page's own caption stays.
  var area = el("div", { id: "browser-area", "class": "kiv-area" });
  area.appendChild(el("div", { "class": "kiv-area-caption" }, "网页显示在下方"));
  drawer.appendChild(area);
  var downloads = el("ul", { id: "browser-downloads", "class": "kiv-status" });
  drawer.appendChild(downloads);

  function areaRect() {
    var r = area.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  }
  window.KivBrowser = window.KivBrowser || {};
  window.KivBrowser.reportRect = function () {
    if (!drawer.hidden) NativeBridge.browser("frame", areaRect(), "");
  };
  window.addEventListener("resize", function () { window.KivBrowser.reportRect(); });
  window.KivWindowsDrawerChanged = function (shown) {
    if (!shown) NativeBridge.browser("hide");
  };

  window.KivNative = window.KivNative || {};
  var previousNav = window.KivNative.onBrowserNav;
  window.KivNative.onBrowserNav = function (url, title, canGoBack, canGoForward, phase, err) {
    if (typeof previousNav === "function") previousNav(url, title, canGoBack, canGoForward, phase, err);
    if (url && document.activeElement !== address) address.value = url;
    back.disabled = !canGoBack;
    forward.disabled = !canGoForward;
    browserStatus.textContent = { start: "加载中…", done: "已加载", fail: "加载失败：" + err }[phase] + (title ? " · " + title : "");
    jlog("nav " + phase + " " + url + " title=" + title + " back=" + canGoBack + " forward=" + canGoForward + (err ? " err=" + err : ""));
  };
  var previousDownload = window.KivNative.onBrowserDownload;
  window.KivNative.onBrowserDownload = function (name, mime, base64) {
    if (typeof previousDownload === "function") previousDownload(name, mime, base64);
    // The shell sends "" for a file too large to carry; an empty file is "" as well.
    var content = base64 ? Uint8Array.from(atob(base64), function (c) { return c.charCodeAt(0); }) : null;
    var bytes = content ? content.length : -1;
    var item = el("li", {}, "⬇ " + name + " · " + (mime || "未知类型") + " · " + (bytes >= 0 ? bytes + " 字节" : "文件过大或为空，内容未随事件送达"));
    downloads.appendChild(item);
    var text = bytes > 0 && bytes <= 64 ? " text=" + new TextDecoder().decode(content) : "";
    jlog("download " + name + " mime=" + mime + " bytes=" + bytes + text);
  };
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

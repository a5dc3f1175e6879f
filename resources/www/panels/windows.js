// The mini window and the embedded browser, for the reader. In the main window a "窗口" button in
// the top bar opens a drawer that opens a book in the mini window and hears when it closes, and
// shows the browser pane over a reserved area with its address, back, forward, reload and close,
// and the files downloaded in it.
import { bridge, button, el, logger, onNative } from "../shared.js";

const jlog = logger("windows");

function buildDrawer() {
  document.head.append(el("style", {},
    ".kiv-drawer { position: fixed; top: 56px; right: 16px; bottom: 16px; width: min(720px, calc(100% - 32px)); z-index: 900;" +
    " display: flex; flex-direction: column; gap: 8px; padding: 12px 16px; border-radius: 10px; background: var(--card, #fff);" +
    " box-shadow: 0 4px 24px rgba(0,0,0,.25); }" +
    ".kiv-drawer h2 { margin: 4px 0; font-size: 15px; } .kiv-row { display: flex; gap: 6px; flex-wrap: wrap; align-items: center; }" +
    ".kiv-drawer[hidden] { display: none; }" +
    ".kiv-row input { flex: 1; min-width: 120px; font: inherit; padding: 5px 8px; border-radius: 6px; border: 1px solid #bbb; }" +
    ".kiv-status { color: var(--muted, #777); font-size: 13px; margin: 0; }" +
    ".kiv-area { flex: 1; min-height: 160px; border: 1px dashed #bbb; border-radius: 6px; }" +
    ".kiv-area-caption { height: 24px; line-height: 24px; padding: 0 8px; font-size: 12px; color: var(--muted, #777); }" +
    "#browser-downloads { padding-left: 18px; max-height: 80px; overflow: auto; }"));

  const bookInput = el("input", { id: "mini-book-id", value: "示例书-1", ariaLabel: "书的编号" });
  const miniStatus = el("p", { id: "mini-status", className: "kiv-status" }, "小窗未打开");
  function openMini(top) {
    bridge.miniWindow(true, top, bookInput.value);
    miniStatus.textContent = "小窗：" + bookInput.value + (top ? " · 置顶" : "");
  }

  const address = el("input", { id: "browser-address", value: "", placeholder: "网址，例如 example.com", ariaLabel: "网址" });
  // The pane covers this area but its top 24 points, where the page's own caption stays.
  const area = el("div", { id: "browser-area", className: "kiv-area" }, el("div", { className: "kiv-area-caption" }, "网页显示在下方"));
  function areaRect() {
    const r = area.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  }
  function go() { bridge.browser("load", areaRect(), address.value); }
  address.addEventListener("keydown", (e) => { if (e.key === "Enter") go(); });
  const back = button("后退", () => bridge.browser("back"));
  const forward = button("前进", () => bridge.browser("forward"));
  back.disabled = forward.disabled = true;
  const browserStatus = el("p", { id: "browser-status", className: "kiv-status" }, "浏览器未打开");
  const downloads = el("ul", { id: "browser-downloads", className: "kiv-status" });

  const drawer = el("section", { className: "kiv-drawer", id: "windows-drawer", hidden: true },
    el("h2", {}, "小窗"),
    el("div", { className: "kiv-row" }, bookInput,
      button("打开小窗", () => openMini(false)),
      button("置顶打开", () => openMini(true)),
      button("关闭小窗", () => bridge.miniWindow(false, false, ""))),
    miniStatus,
    el("h2", {}, "内置浏览器"),
    el("div", { className: "kiv-row" }, address, button("打开", go), back, forward,
      button("刷新", () => bridge.browser("reload")),
      button("关闭", () => bridge.browser("close"))),
    browserStatus,
    area,
    downloads);

  window.KivBrowser = window.KivBrowser || {};
  window.KivBrowser.reportRect = () => {
    if (!drawer.hidden) bridge.browser("frame", areaRect(), "");
  };
  window.addEventListener("resize", () => window.KivBrowser.reportRect());

  onNative("onBrowserNav", (url, title, canGoBack, canGoForward, phase, err) => {
    if (url && document.activeElement !== address) address.value = url;
    back.disabled = !canGoBack;
    forward.disabled = !canGoForward;
    browserStatus.textContent = { start: "加载中…", done: "已加载", fail: "加载失败：" + err }[phase] + (title ? " · " + title : "");
    jlog("nav " + phase + " " + url + " title=" + title + " back=" + canGoBack + " forward=" + canGoForward + (err ? " err=" + err : ""));
  });
  onNative("onBrowserDownload", (name, mime, base64) => {
    // The shell sends "" for a file too large to carry; an empty file is "" as well.
    const content = base64 ? Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)) : null;
    const bytes = content ? content.length : -1;
    downloads.append(el("li", {}, "⬇ " + name + " · " + (mime || "未知类型") + " · " +
      (bytes >= 0 ? bytes + " 字节" : "文件过大或为空，内容未随事件送达")));
    const text = bytes > 0 && bytes <= 64 ? " text=" + new TextDecoder().decode(content) : "";
    jlog("download " + name + " mime=" + mime + " bytes=" + bytes + text);
  });
  onNative("onMiniClosed", () => {
    miniStatus.textContent = "小窗已关闭 · onMiniClosed";
    jlog("onMiniClosed");
  });

  document.body.append(drawer);
  // The pane stays over the page: it goes when the drawer closes.
  const toggle = button("窗口", () => {
    drawer.hidden = !drawer.hidden;
    if (drawer.hidden) bridge.browser("hide");
  }, { id: "windows-button" });
  (document.querySelector("#topbar nav") || document.body).append(toggle);
}

// The mini window's own page is the reader's compact mode (app/main.js).
if (bridge && new URLSearchParams(location.search).get("mini") !== "1") buildDrawer();

// Where the page came from: the shell's own server, or the file-system fallback. A classic
// script, so that it runs where the kernel's modules cannot: loaded from the file system (the
// shell's fallback when its server is down), module scripts are refused. The console shows the
// origin; without the server, the reader says why there is no library and the console why its
// checks and panels do not run.
(function () {
  "use strict";
  var served = location.protocol === "http:" && location.hostname === "127.0.0.1";
  var tag = served ? "served:" + location.port : "file";
  // The modules' jlog (shared.js) cannot be imported here.
  function jlog(msg) {
    try {
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: msg } }));
    } catch (e) { /* not inside the shell */ }
  }
  jlog("origin: " + tag);
  document.addEventListener("DOMContentLoaded", function () {
    var originText = document.getElementById("origin-text");
    if (originText) {
      originText.className = served ? "ok" : "warn";
      originText.textContent = served
        ? "✔ 由岚卷本地服务加载: " + location.origin + " (port " + location.port + ")"
        : "⚠ 未经本地服务加载: " + location.href;
      document.title = tag + " · 岚卷";
    }
    if (served) return;
    var checks = document.getElementById("checks");
    if (checks) checks.textContent = "控制台的检查和面板需要岚卷的本地服务：从文件系统加载的页面不运行模块脚本。";
    var notice = document.getElementById("offline-notice");
    if (!notice) return;
    notice.hidden = false;
    document.getElementById("shelf-view").hidden = true;
    document.getElementById("shelf-tools").hidden = true;
    jlog("reader: offline notice shown");
  });
})();

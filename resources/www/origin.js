// Shows where this page came from: the shell's own server, or the file-system fallback.
(function () {
  var el = document.getElementById("origin-text");
  var fromServer = location.protocol === "http:" && location.hostname === "127.0.0.1";
  var tag = fromServer ? "served:" + location.port : "file";
  el.className = fromServer ? "ok" : "warn";
  el.textContent = fromServer
    ? "✔ 由岚卷本地服务加载: " + location.origin + " (port " + location.port + ")"
    : "⚠ 未经本地服务加载: " + location.href;
  document.title = tag + " · 岚卷";
  try {
    window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: "origin: " + tag } }));
  } catch (e) { /* opened in an ordinary browser */ }
})();

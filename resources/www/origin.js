// Shows where this page came from: the shell's own server, or the file-system fallback.
(function () {
  var el = document.getElementById("origin-text");
  var fromServer = location.protocol === "http:" && location.hostname === "127.0.0.1";
  el.className = fromServer ? "ok" : "warn";
  el.textContent = fromServer
    ? "✔ 由岚卷本地服务加载: " + location.origin + " (port " + location.port + ")"
    : "⚠ 未经本地服务加载: " + location.href;
  document.title = (fromServer ? "served:" + location.port : "file") + " · 岚卷";
})();

// A classic script, so that it runs where the reader's modules cannot: loaded from the file
// system (the shell's fallback when its server is down), module scripts are refused. It reports
// where the page came from and, without the server, says why there is no library.
(function () {
  "use strict";
  var served = location.protocol === "http:" && location.hostname === "127.0.0.1";
  function jlog(msg) {
    try {
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: msg } }));
    } catch (e) { /* not inside the shell */ }
  }
  jlog(served ? "origin: served:" + location.port : "origin: file");
  if (served) return;
  document.addEventListener("DOMContentLoaded", function () {
    var notice = document.getElementById("offline-notice");
    notice.hidden = false;
    document.getElementById("shelf-view").hidden = true;
    document.getElementById("shelf-tools").hidden = true;
    jlog("reader: offline notice shown");
  });
})();

// Books the shell hands over (the import chooser, "Open With", `lanjuan FILE`): the console
// lists each with its size as fetched back from the local server.
(function () {
  "use strict";
  function jlog(msg) {
    try {
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: "books: " + msg } }));
    } catch (e) { /* no shell */ }
  }
  var card = document.createElement("section");
  card.className = "card";
  card.innerHTML = "<h2>打开的书 · onFilesPicked</h2><ul id=\"opened-books\" style=\"margin: 0; padding-left: 20px\"></ul>" +
    "<p class=\"subtitle\" id=\"opened-books-hint\">用“打开方式 → 岚卷”或 <code>lanjuan 书.epub</code> 打开的书会列在这里。</p>";
  var origin = document.getElementById("origin");
  document.body.insertBefore(card, origin ? origin.nextSibling : null);
  var list = card.querySelector("#opened-books");

  function show(entry) {
    var item = document.createElement("li");
    item.textContent = entry.name + " · …";
    list.appendChild(item);
    return fetch(entry.url)
      .then(function (answer) {
        return answer.arrayBuffer().then(function (bytes) {
          item.textContent = entry.name + " · " + bytes.byteLength + " 字节 · " + entry.url;
          item.className = answer.ok ? "ok" : "warn";
          jlog(entry.name + " " + answer.status + " " + bytes.byteLength);
        });
      })
      .catch(function (e) {
        item.textContent = entry.name + " · " + e;
        item.className = "warn";
        jlog(entry.name + " failed " + e);
      });
  }

  window.KivNative = window.KivNative || {};
  var previous = window.KivNative.onFilesPicked;
  window.KivNative.onFilesPicked = function (entries) {
    if (previous) previous(entries);
    document.getElementById("opened-books-hint").hidden = true;
    jlog("picked " + entries.length);
    entries.reduce(function (done, entry) { return done.then(function () { return show(entry); }); }, Promise.resolve());
  };
})();

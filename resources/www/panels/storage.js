// The console's storage panel: the disk use by category from "storageStats", a clear button per
// clearable category and what the last clear freed. Findings also go to the shell's log.
(function () {
  "use strict";
  function jlog(msg) {
    try {
      window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg: "storage: " + msg } }));
    } catch (e) { /* no shell */ }
  }
  function humanSize(bytes) {
    var units = ["B", "KB", "MB", "GB", "TB"];
    var value = bytes, unit = 0;
    while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit++; }
    return (unit === 0 ? String(value) : value.toFixed(1)) + " " + units[unit];
  }
  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  var style = el("style");
  style.textContent =
    "#storage table { border-collapse: collapse; width: 100%; }" +
    "#storage td { padding: 6px 8px; border-top: 1px solid #3a3c42; vertical-align: top; }" +
    "#storage td.size { white-space: nowrap; text-align: right; font-variant-numeric: tabular-nums; }" +
    "#storage .hint { color: #9a9a9a; font-size: 12px; margin-top: 2px; }" +
    "#storage button { background: #3a3c42; color: #dcdcdc; border: 0; border-radius: 6px; padding: 4px 12px; cursor: pointer; }" +
    "#storage button.danger { background: #7a2e2e; }" +
    "#storage button:disabled { opacity: 0.5; cursor: default; }" +
    "#storage .summary { margin: 4px 0 8px; }";
  document.head.appendChild(style);

  var card = el("section", "card");
  card.id = "storage";
  card.appendChild(el("h2", null, "存储空间 storageStats · storageClear"));
  var summary = el("p", "summary", "…");
  var table = el("table");
  card.appendChild(summary);
  card.appendChild(table);
  var checks = document.getElementById("checks");
  var anchor = checks ? checks.closest("section") : null;
  document.body.insertBefore(card, anchor);

  if (!window.NativeBridge || !NativeBridge.storage) {
    summary.textContent = "未注入 NativeBridge.storage";
    return;
  }

  var lastFreed = null;
  function render(snapshot) {
    table.textContent = "";
    snapshot.items.forEach(function (item) {
      var row = el("tr");
      row.dataset.id = item.id;
      var label = el("td");
      label.appendChild(el("div", null, item.name));
      label.appendChild(el("div", "hint", item.hint));
      row.appendChild(label);
      row.appendChild(el("td", "size", humanSize(item.bytes)));
      var action = el("td");
      if (item.clearable) {
        var button = el("button", item.risk === "danger" ? "danger" : null, "清理");
        button.addEventListener("click", function () { clear(item, button); });
        action.appendChild(button);
      }
      row.appendChild(action);
      table.appendChild(row);
    });
    summary.textContent = "共 " + humanSize(snapshot.total) + (snapshot.origin ? " · 本站 " + snapshot.origin : "") +
      (lastFreed === null ? "" : " · 上次清理释放 " + humanSize(lastFreed));
  }
  function clear(item, button) {
    if (item.risk === "danger" && !window.confirm("清理「" + item.name + "」？" + item.hint)) return;
    button.disabled = true;
    NativeBridge.storage.clear([item.id]).then(function (result) {
      lastFreed = result.freed;
      render(result);
      var left = result.items.filter(function (i) { return i.id === item.id; })[0];
      jlog("cleared " + item.id + " freed=" + result.freed + " left=" + (left ? left.bytes : "?") +
           " failed=" + JSON.stringify(result.failed || []));
    }, function (error) {
      button.disabled = false;
      jlog("clear failed " + item.id + " " + error);
    });
  }
  NativeBridge.storage.stats().then(function (snapshot) {
    render(snapshot);
    jlog("listed " + snapshot.items.map(function (i) { return i.id + "=" + i.bytes; }).join(" "));
  }, function (error) {
    summary.textContent = "storageStats 失败: " + error;
    jlog("stats failed " + error);
  });
})();

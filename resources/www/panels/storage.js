// The console's storage panel: the disk use by category from "storageStats", a clear button per
// clearable category and what the last clear freed. Findings also go to the shell's log.
import { bridge, button, el, logger } from "../shared.js";

const jlog = logger("storage");

function humanSize(bytes) {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = bytes, unit = 0;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit++; }
  return (unit === 0 ? String(value) : value.toFixed(1)) + " " + units[unit];
}

document.head.append(el("style", {},
  "#storage table { border-collapse: collapse; width: 100%; }" +
  "#storage td { padding: 6px 8px; border-top: 1px solid #3a3c42; vertical-align: top; }" +
  "#storage td.size { white-space: nowrap; text-align: right; font-variant-numeric: tabular-nums; }" +
  "#storage .hint { color: #9a9a9a; font-size: 12px; margin-top: 2px; }" +
  "#storage button { background: #3a3c42; color: #dcdcdc; border: 0; border-radius: 6px; padding: 4px 12px; cursor: pointer; }" +
  "#storage button.danger { background: #7a2e2e; }" +
  "#storage button:disabled { opacity: 0.5; cursor: default; }" +
  "#storage .summary { margin: 4px 0 8px; }"));

const summary = el("p", { className: "summary" }, "…");
const table = el("table");
const checks = document.getElementById("checks");
document.body.insertBefore(el("section", { className: "card", id: "storage" },
  el("h2", {}, "存储空间 storageStats · storageClear"), summary, table), checks ? checks.closest("section") : null);

let lastFreed = null;

function render(snapshot) {
  table.replaceChildren(...snapshot.items.map((item) => {
    let action = null;
    if (item.clearable) {
      action = button("清理", () => clear(item, action), { className: item.risk === "danger" ? "danger" : "" });
    }
    return el("tr", { dataset: { id: item.id } },
      el("td", {}, el("div", {}, item.name), el("div", { className: "hint" }, item.hint)),
      el("td", { className: "size" }, humanSize(item.bytes)),
      el("td", {}, action));
  }));
  summary.textContent = "共 " + humanSize(snapshot.total) + (snapshot.origin ? " · 本站 " + snapshot.origin : "") +
    (lastFreed === null ? "" : " · 上次清理释放 " + humanSize(lastFreed));
}

function clear(item, clearButton) {
  if (item.risk === "danger" && !window.confirm("清理「" + item.name + "」？" + item.hint)) return;
  clearButton.disabled = true;
  bridge.storage.clear([item.id]).then((result) => {
    lastFreed = result.freed;
    render(result);
    const left = result.items.find((i) => i.id === item.id);
    jlog("cleared " + item.id + " freed=" + result.freed + " left=" + (left ? left.bytes : "?") +
         " failed=" + JSON.stringify(result.failed || []));
  }, (error) => {
    clearButton.disabled = false;
    jlog("clear failed " + item.id + " " + error);
  });
}

if (!bridge || !bridge.storage) {
  summary.textContent = "未注入 NativeBridge.storage";
} else {
  bridge.storage.stats().then((snapshot) => {
    render(snapshot);
    jlog("listed " + snapshot.items.map((i) => i.id + "=" + i.bytes).join(" "));
  }, (error) => {
    summary.textContent = "storageStats 失败: " + error;
    jlog("stats failed " + error);
  });
}

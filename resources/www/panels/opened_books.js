// Books the shell hands over (the import chooser, "Open With", `lanjuan FILE`): the console
// lists each with its size as fetched back from the local server.
import { el, logger, onNative } from "../shared.js";

const jlog = logger("books");

const card = document.createElement("section");
card.className = "card";
card.innerHTML = "<h2>打开的书 · onFilesPicked</h2><ul id=\"opened-books\" style=\"margin: 0; padding-left: 20px\"></ul>" +
  "<p class=\"subtitle\" id=\"opened-books-hint\">用“打开方式 → 岚卷”或 <code>lanjuan 书.epub</code> 打开的书会列在这里。</p>";
const origin = document.getElementById("origin");
document.body.insertBefore(card, origin ? origin.nextSibling : null);
const list = card.querySelector("#opened-books");

function show(entry) {
  const item = el("li", {}, entry.name + " · …");
  list.append(item);
  return fetch(entry.url)
    .then((answer) => answer.arrayBuffer().then((bytes) => {
      item.textContent = entry.name + " · " + bytes.byteLength + " 字节 · " + entry.url;
      item.className = answer.ok ? "ok" : "warn";
      jlog(entry.name + " " + answer.status + " " + bytes.byteLength);
    }))
    .catch((e) => {
      item.textContent = entry.name + " · " + e;
      item.className = "warn";
      jlog(entry.name + " failed " + e);
    });
}

onNative("onFilesPicked", (entries) => {
  document.getElementById("opened-books-hint").hidden = true;
  jlog("picked " + entries.length);
  entries.reduce((done, entry) => done.then(() => show(entry)), Promise.resolve());
});

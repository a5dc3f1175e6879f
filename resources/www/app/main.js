// The reader's entry: the shelf, and the books the shell hands over.
import { bridge, jlog, onNative } from "./shell.js";

const shelf = document.getElementById("shelf");
const empty = document.getElementById("shelf-empty");

async function receive(entry) {
  const answer = await fetch(entry.url);
  const bytes = await answer.arrayBuffer();
  jlog(`reader: imported ${entry.name} ${answer.status} ${bytes.byteLength}`);
  const item = document.createElement("li");
  item.textContent = entry.name;
  shelf.append(item);
  empty.hidden = true;
}

onNative("onFilesPicked", (entries) => {
  for (const entry of Array.isArray(entries) ? entries : []) {
    receive(entry).catch((e) => jlog(`reader: import failed ${entry?.name} ${e}`));
  }
});

const importButton = document.getElementById("import-button");
importButton.disabled = !bridge;
importButton.addEventListener("click", () => bridge?.pickFiles());

jlog("reader: ready");

// The reader's entry: the shelf, the reader, and the books the shell hands over.
import { bridge, jlog, onNative } from "./shell.js";
import { getBook, getFile, listBooks, putReadingState, removeBook } from "./library_db.js";
import { withReadingState } from "./library_records.js";
import { importBlob, importEntry } from "./importer.js";
import { CatalogView, catalogsAvailable } from "./catalog_view.js";
import { renderShelf } from "./shelf_view.js";
import { ReaderView } from "./reader_view.js";
import { startFrameServer } from "./book_frames.js";
import { THEMES, loadPrefs, parseTheme, savePrefs, stepFontSize } from "./reading_prefs.js";

const $ = (id) => document.getElementById(id);
const OPEN_BOOK_KEY = "reader.openBook";

let prefs = loadPrefs(localStorage);
const reader = new ReaderView({
  prefs, onPosition: savePosition, onLeave: () => showShelf(), onUserTurn: () => {},
});

function toast(text) {
  const box = $("toast");
  box.textContent = text;
  box.hidden = false;
  clearTimeout(toast.timer);
  toast.timer = setTimeout(() => (box.hidden = true), 5000);
}

function applyTheme() {
  document.documentElement.dataset.theme = prefs.theme;
  $("theme-select").value = prefs.theme;
  bridge?.chrome(THEMES[prefs.theme].dark);
  reader.applyPrefs(prefs);
}

async function refreshShelf() {
  const records = await listBooks();
  $("shelf-empty").hidden = records.length > 0;
  renderShelf($("shelf"), records, { onOpen: (r) => openBook(r.id), onRemove: remove });
}

async function remove(record) {
  if (!confirm(`从书架移除《${record.title}》？书的文件和阅读进度都会删除。`)) return;
  try {
    await removeBook(record.id);
    jlog(`library: removed ${record.title}`);
  } catch (e) {
    toast(`移除失败：${e?.message ?? e}`);
  }
  await refreshShelf();
}

async function savePosition(record, { fraction, position }) {
  try {
    const state = withReadingState(record, { fraction, position, now: Date.now() });
    await putReadingState(record.id, state);
    Object.assign(record, { progress: state.progress, position: state.position, openedAt: state.openedAt });
    jlog(`reader: saved ${position}`);
  } catch (e) {
    jlog(`reader: saving the position failed ${e?.name} ${e?.message ?? e}`);
  }
}

const VIEWS = ["shelf-view", "reader-view", "catalog-view"];
function showView(id) {
  for (const view of VIEWS) $(view).hidden = view !== id;
  $("topbar").hidden = id === "reader-view";
}

function showShelf() {
  reader.close();
  localStorage.removeItem(OPEN_BOOK_KEY);
  showView("shelf-view");
  refreshShelf();
}

const catalogs = new CatalogView({
  toast,
  onDownload: async (name, blob) => {
    const { record, added } = await importBlob(name, blob);
    jlog(`library: ${added ? "added" : "known"} ${record.title}`);
    toast(added ? `已加入书架：《${record.title}》` : `书架上已有《${record.title}》`);
    return record.title;
  },
});
$("catalog-button").hidden = !catalogsAvailable();
$("catalog-button").addEventListener("click", () => {
  showView("catalog-view");
  catalogs.showCatalogs();
});
$("catalog-back").addEventListener("click", () => {
  if (!catalogs.back()) showShelf();
});

async function openBook(id) {
  const [record, blob] = await Promise.all([getBook(id), getFile(id)]);
  if (!record || !blob) {
    localStorage.removeItem(OPEN_BOOK_KEY);
    toast("这本书的文件已不在书库中");
    return;
  }
  showView("reader-view");
  try {
    await reader.open(record, blob);
    localStorage.setItem(OPEN_BOOK_KEY, id);
  } catch (e) {
    jlog(`reader: open failed ${record.title} ${e?.message ?? e}`);
    toast(`无法打开《${record.title}》：${e?.message ?? e}`);
    showShelf();
  }
}

// Imports run one after another; each reports on its own.
let imports = Promise.resolve();
function receiveFiles(entries) {
  for (const entry of Array.isArray(entries) ? entries : []) {
    imports = imports.then(async () => {
      try {
        const { record, added } = await importEntry(entry);
        jlog(`library: ${added ? "added" : "known"} ${record.title}`);
        toast(added ? `已加入书架：《${record.title}》` : `书架上已有《${record.title}》`);
        if (!$("shelf-view").hidden) await refreshShelf();
      } catch (e) {
        jlog(`library: import failed ${entry?.name} ${e?.message ?? e}`);
        toast(e?.message ?? String(e));
      }
    });
  }
}
onNative("onFilesPicked", receiveFiles);

$("import-button").disabled = !bridge;
$("import-button").addEventListener("click", () => bridge?.pickFiles());
$("back-to-shelf").addEventListener("click", showShelf);
$("font-smaller").addEventListener("click", () => changeFont(-1));
$("font-larger").addEventListener("click", () => changeFont(1));
$("theme-select").addEventListener("change", (e) => {
  prefs = { ...prefs, theme: parseTheme(e.target.value) };
  savePrefs(localStorage, prefs);
  applyTheme();
  jlog(`reader: theme ${prefs.theme}`);
});

function changeFont(direction) {
  prefs = { ...prefs, fontSize: stepFontSize(prefs.fontSize, direction) };
  savePrefs(localStorage, prefs);
  reader.applyPrefs(prefs);
  jlog(`reader: font ${prefs.fontSize}`);
}

applyTheme();
startFrameServer().catch((e) => jlog(`reader: no frame server ${e?.message ?? e}`));
try {
  await refreshShelf();
} catch (e) {
  toast(`书库无法打开：${e?.message ?? e}`);
}
jlog("reader: ready");
// The book that was open when the app last closed opens again where it was left.
const lastOpen = localStorage.getItem(OPEN_BOOK_KEY);
if (lastOpen) await openBook(lastOpen);

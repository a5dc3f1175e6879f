// The reader's entry: the shelf, the reader, and the books the shell hands over.
import { bridge, el, jlog, onNative } from "../shared.js";
import { addBook, getBook, getFile, listBooks, putReadingState, removeBook } from "./library_db.js";
import { matchesShelfQuery, parseShelfSort, shelfOrder, withReadingState } from "./library_records.js";
import {
  arrivalsStored, arriving, drained, drawCoverLater, fetchImport, fileOfBlob, importByRanges, importFile,
  onCoverDrawn, rangedImport, readAndLookUp, readFromLibrary, storeFromCopy,
} from "./importer.js";
import { CatalogView, catalogsAvailable } from "./catalog_view.js";
import { SettingsView } from "./settings_view.js";
import { renderShelf } from "./shelf_view.js";
import { ReaderView } from "./reader_view.js";
import { startFrameServer } from "./book_frames.js";
import { THEMES, loadPrefs, parseRate, parseTheme, savePrefs, stepFontSize } from "./reading_prefs.js";
import { ReadAloud, listVoices, readAloudAvailable } from "./read_aloud.js";
import { SearchView } from "./search_view.js";
import { NotesView } from "./notes_view.js";
import { COLORS } from "./note_records.js";
import { LookupView } from "./lookup_view.js";
import { LayoutView } from "./layout_view.js";
import { FootnotePopover, ImageViewer, isNoteReference } from "./book_popovers.js";
import { hideSelectionMenu, showSelectionMenu } from "./selection_menu.js";
import { SHORTCUTS, actionOf } from "./keymap.js";
import { nextSpeed, parseSpeed, whereText } from "./reading_time.js";

const $ = (id) => document.getElementById(id);
const OPEN_BOOK_KEY = "reader.openBook";
// "?mini=1&book=<id>": this page is the mini window's kernel, a compact reader of that one book
// with its own read-aloud. It shares the library and the positions with the main window.
const query = new URLSearchParams(location.search);
const MINI = query.get("mini") === "1";
const MINI_BOOK = query.get("book") ?? "";
if (MINI) document.documentElement.classList.add("mini");

let prefs = loadPrefs(localStorage);
const reader = new ReaderView({
  prefs, logPrefix: MINI ? "mini reader" : "reader", onPosition: savePosition, onLeave: () => showShelf(), onUserTurn: () => readAloud.stop(),
  hooks: {
    key: (e) => onReaderKey(e),
    sectionShown: (index) => {
      search.sectionShown(index);
      notes.sectionShown(index);
    },
    annotation: (value) => notes.showAnnotation(value),
    drawColor: (annotation) => NotesView.colorOf(annotation),
    selection: (doc, index) => onBookSelection(doc, index),
    pageChanged: (detail) => onPageChanged(detail),
    link: (a, href) => (isNoteReference(a) ? footnotes.show(reader.view, a, href) : false),
    image: (img) => images.show(img.currentSrc || img.src || img.getAttribute("href") || "", img.alt ?? ""),
  },
});
// 问书 is loaded when first used: its module is not part of the reader's start.
const ASK_INDEXING_KEY = "ask.indexing";
let askView = null;
let askLoading = null;
function ask() {
  askLoading ??= import("./ask_view.js").then(({ AskView }) => {
    askView = new AskView({ reader, openPacks: () => showSettings({ focus: "packs" }), onOpen: () => {
      if (search.isOpen) search.close();
      notes.toggle(false);
      reader.toggleToc(false);
    } });
    return askView;
  });
  return askLoading;
}
const closeAsk = () => {
  if (askView?.isOpen) askView.close();
};
// One side panel at a time beside the book.
const search = new SearchView({ reader, onOpen: () => {
  notes.toggle(false);
  reader.toggleToc(false);
  closeAsk();
} });
const notes = new NotesView({ reader, toast: (t) => toast(t), onOpen: () => {
  if (search.isOpen) search.close();
  reader.toggleToc(false);
  closeAsk();
} });
const lookup = new LookupView();
const footnotes = new FootnotePopover();
const images = new ImageViewer();
const layout = new LayoutView({ prefs: () => prefs, onChange: (changes) => changePrefs(changes) });
const readAloud = new ReadAloud({
  reader,
  onState: (playing, error) => {
    $("tts-button").textContent = playing ? "停止朗读" : "朗读";
    if (error) toast(error);
  },
});

function toast(text) {
  const box = $("toast");
  box.textContent = text;
  box.hidden = false;
  clearTimeout(toast.timer);
  toast.timer = setTimeout(() => (box.hidden = true), 5000);
}

// The window starts with the desktop's own light title bar: at the start only a dark theme needs
// the chrome command; a change of theme always sends it.
function applyTheme({ starting = false } = {}) {
  document.documentElement.dataset.theme = prefs.theme;
  $("theme-select").value = prefs.theme;
  if (!starting || THEMES[prefs.theme].dark) bridge?.chrome(THEMES[prefs.theme].dark);
  reader.applyPrefs(prefs);
}

const SHELF_SORT_KEY = "reader.shelfSort";
$("shelf-sort").value = parseShelfSort(localStorage.getItem(SHELF_SORT_KEY));
async function refreshShelf() {
  const stored = await listBooks();
  const storedIds = new Set(stored.map((r) => r.id));
  const incoming = [...arriving.values()].map((a) => a.record).filter((r) => !storedIds.has(r.id));
  const records = [...stored, ...incoming];
  $("shelf-empty").hidden = records.length > 0;
  $("shelf-tools-row").hidden = records.length === 0;
  const query = $("shelf-search").value;
  const shown = records.filter((r) => matchesShelfQuery(r, query));
  $("shelf-no-match").hidden = shown.length > 0 || records.length === 0;
  renderShelf($("shelf"), shelfOrder(shown, $("shelf-sort").value), {
    onOpen: openFromShelf, onRemove: remove, arriving: new Set(incoming.map((r) => r.id)),
  });
  if (query) jlog(`library: ${shown.length} of ${records.length} match ${query}`);
  else jlog(`library: shelf shows ${shown.length} books${incoming.length ? `, ${incoming.length} arriving` : ""}`);
}

// A book still arriving opens once it is stored.
async function openFromShelf(record) {
  await arriving.get(record.id)?.stored.catch(() => {});
  return openBook(record.id);
}
$("shelf-search").addEventListener("input", () => refreshShelf());
$("shelf-sort").addEventListener("change", (e) => {
  localStorage.setItem(SHELF_SORT_KEY, parseShelfSort(e.target.value));
  refreshShelf();
  jlog(`library: sorted by ${e.target.value}`);
});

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
    jlog(`${MINI ? "mini reader" : "reader"}: saved ${position}`);
  } catch (e) {
    jlog(`reader: saving the position failed ${e?.name} ${e?.message ?? e}`);
  }
}

const VIEWS = ["shelf-view", "reader-view", "catalog-view", "settings-view"];
function shownView() {
  return VIEWS.find((view) => !$(view).hidden);
}
function showView(id) {
  for (const view of VIEWS) $(view).hidden = view !== id;
  $("topbar").hidden = id === "reader-view";
}

// Settings open over the shelf or the open book and go back to it.
const settings = new SettingsView({
  toast,
  selectedText: () => reader.view?.renderer?.getContents?.()[0]?.doc?.getSelection()?.toString().trim() ?? "",
});
let beforeSettings = "shelf-view";
// focus: the section to bring into view ("packs").
function showSettings({ focus = "" } = {}) {
  readAloud.stop();
  beforeSettings = shownView() ?? "shelf-view";
  showView("settings-view");
  settings.show({ focus });
}
$("settings-button").addEventListener("click", () => showSettings());
$("reader-settings").addEventListener("click", () => showSettings());
$("settings-back").addEventListener("click", () => {
  if (beforeSettings === "shelf-view") showShelf();
  else showView(beforeSettings);
});

function showShelf() {
  readAloud.stop();
  if (MINI) {
    // The mini window has no shelf: leaving the book closes it.
    bridge?.miniWindow(false, false, "");
    return;
  }
  search.reset();
  notes.reset();
  askView?.reset();
  closeTopmost();
  reader.close();
  localStorage.removeItem(OPEN_BOOK_KEY);
  showView("shelf-view");
  refreshShelf();
}

const catalogs = new CatalogView({
  toast,
  onDownload: async (name, blob) => {
    const { record, added } = await importFile(await fileOfBlob(name, blob));
    reportImport(record, added);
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

// loaded: the record and file when the caller has them already (a book just handed over), and
// the book itself when it has been read.
async function openBook(id, loaded = null) {
  const [record, blob] = loaded ? [loaded.record, loaded.blob] : await Promise.all([getBook(id), getFile(id)]);
  if (!record || !(blob || loaded?.book)) {
    if (!MINI) localStorage.removeItem(OPEN_BOOK_KEY);
    toast("这本书的文件已不在书库中");
    return false;
  }
  showView("reader-view");
  readAloud.stop();
  search.reset();
  notes.reset();
  askView?.reset();
  try {
    await notes.load(record);
    await reader.open(record, blob, loaded?.book);
    drawChapterMarks();
    if (!MINI) localStorage.setItem(OPEN_BOOK_KEY, id);
    // A book whose indexing was under way when the app closed goes on being indexed.
    if (!MINI && localStorage.getItem(ASK_INDEXING_KEY) === id) ask().then((view) => view.resume());
    offerReadAloud().catch((e) => jlog(`tts: no voices ${e?.message ?? e}`));
    return true;
  } catch (e) {
    jlog(`reader: open failed ${record.title} ${e?.message ?? e}`);
    toast(`无法打开《${record.title}》：${e?.message ?? e}`);
    if (!MINI) showShelf();
    return false;
  }
}

// The open book goes on in the mini window, kept above other windows, where it stands now: the
// position is stored before the mini window reads it. Reading aloud moves there too.
async function continueInMiniWindow() {
  const record = reader.record;
  if (!record || !bridge) return;
  readAloud.stop();
  await reader.savePositionNow();
  bridge.miniWindow(true, true, record.id);
  jlog(`reader: continued in the mini window ${record.title}`);
}

let miniPinned = true;
function toggleMiniPin() {
  miniPinned = !miniPinned;
  bridge?.alwaysOnTop(miniPinned);
  $("mini-pin").textContent = miniPinned ? "取消置顶" : "置顶";
  $("mini-pin").title = miniPinned ? "不再置于其他窗口之上" : "置于其他窗口之上";
}

// The mini window opens its book at the stored position straight away.
async function openMiniBook(id) {
  showView("reader-view");
  const opened = id ? await openBook(id) : false;
  if (!opened) {
    showView("shelf-view");
    $("shelf-empty").hidden = false;
    $("shelf-empty").textContent = "这本书不在书库中，无法在小窗中打开。";
  }
  // The shell runs this when the mini window closes, whoever closed it.
  globalThis.VadIruzoz = { ...(globalThis.VadIruzoz ?? {}), stopSpeaking: () => {
    jlog("mini: stopSpeaking");
    readAloud.stop();
  } };
  jlog(`mini: ready ${id}`);
}

// Imports run one after another; each reports on its own.
let imports = Promise.resolve();
let booksHandedOver = false;
// Resolves once no import is queued, including those queued while waiting.
const readsDone = () => drained(() => imports);
// Resolves once no import is queued or storing.
async function importsDone() {
  await readsDone();
  await arrivalsStored();
}
// Resolves once the next frame is on screen: work that may wait (storing the book, drawing its
// cover) would otherwise hold up the paint of the page it follows.
const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const refreshShownShelf = () => (!$("shelf-view").hidden ? refreshShelf() : undefined);
onCoverDrawn(() => refreshShownShelf());

function reportImport(record, added) {
  jlog(`library: ${added ? "added" : "known"} ${record.title}`);
  toast(added ? `已加入书架：《${record.title}》` : `书架上已有《${record.title}》`);
}

// A book handed over on its own (opened with the app, or the one file chosen) opens at once, as
// a reader does with the file it is asked to open. An EPUB whose digest the shell took is read
// through ranges of the shell's copy, so its first page does not wait for the whole file; other
// books are read once from their bytes. The book is kept in the library once its first page
// shows.
async function openHandedOver(entry) {
  const ranged = rangedImport(entry);
  const file = ranged ?? (await fetchImport(entry));
  const { record, known, book } = await readAndLookUp(file);
  await openBook(record.id, { record, blob: file.blob, book });
  await painted();
  if (known) {
    if (ranged) await readFromLibrary(ranged, record.id);
    reportImport(record, false);
    return;
  }
  if (ranged) await storeFromCopy(entry, ranged, record);
  else await addBook(record, file.blob);
  reportImport(record, true);
  drawCoverLater(record, book, { keepOpen: true });
  await refreshShownShelf();
}

// Several books go to the shelf.
function receiveFiles(entries) {
  const list = Array.isArray(entries) ? entries : [];
  if (list.length) booksHandedOver = true;
  for (const entry of list) {
    imports = imports.then(async () => {
      try {
        if (list.length === 1) return await openHandedOver(entry);
        const ranged = rangedImport(entry);
        if (ranged) return await showArriving(entry, ranged);
        const file = await fetchImport(entry);
        const { record, added } = await importFile(file, { coverAfter: importsDone });
        reportImport(record, added);
        await refreshShownShelf();
      } catch (e) {
        importFailed(entry, e);
      }
    });
  }
}

function importFailed(entry, e) {
  jlog(`library: import failed ${entry?.name} ${e?.message ?? e}`);
  toast(e?.message ?? String(e));
}

// A book of several is on the shelf as soon as it is read, arriving until it is stored.
async function showArriving(entry, ranged) {
  const { record, known, stored } = await importByRanges(entry, ranged, { storeAfter: readsDone, coverAfter: importsDone });
  if (known) {
    reportImport(record, false);
    return;
  }
  stored.then(() => reportImport(record, true), (e) => importFailed(entry, e)).then(() => refreshShownShelf());
  await refreshShownShelf();
}
onNative("onFilesPicked", receiveFiles);

$("import-button").disabled = !bridge;
$("import-button").addEventListener("click", () => bridge?.pickFiles());
$("back-to-shelf").addEventListener("click", showShelf);
$("mini-button").hidden = MINI || !bridge;
$("mini-button").addEventListener("click", () => continueInMiniWindow());
$("mini-pin").addEventListener("click", toggleMiniPin);
$("font-smaller").addEventListener("click", () => changeFont(-1));
$("font-larger").addEventListener("click", () => changeFont(1));
$("theme-select").addEventListener("change", (e) => {
  prefs = { ...prefs, theme: parseTheme(e.target.value) };
  savePrefs(localStorage, prefs);
  applyTheme();
  jlog(`reader: theme ${prefs.theme}`);
});

// The voices are asked for once, when read-aloud is first offered.
let voices = null;
async function offerReadAloud() {
  if (!readAloudAvailable() || voices) return;
  voices = await listVoices();
  const select = $("tts-voice");
  select.replaceChildren(...voices.map((v) => new Option(v.name, v.key)));
  // A saved choice first, else a Mandarin voice, else the first the shell lists.
  const chosen = voices.find((v) => v.key === prefs.voice) ?? voices.find((v) => /^(zh-CN|cmn)/i.test(v.lang ?? "")) ??
    voices[0] ?? null;
  if (chosen) select.value = chosen.key;
  readAloud.voice = chosen;
  readAloud.rate = prefs.rate;
  $("tts-rate").value = String(prefs.rate);
  $("tts-tools").hidden = false;
  jlog(`tts: ${voices.length} voices, using ${chosen?.key ?? "the default"}`);
}

$("tts-button").addEventListener("click", () => (readAloud.playing ? readAloud.stop() : readAloud.start()));
$("tts-voice").addEventListener("change", (e) => {
  readAloud.stop();
  readAloud.voice = voices?.find((v) => v.key === e.target.value) ?? null;
  prefs = { ...prefs, voice: e.target.value };
  savePrefs(localStorage, prefs);
});
$("tts-rate").addEventListener("change", (e) => {
  prefs = { ...prefs, rate: parseRate(e.target.value) };
  readAloud.rate = prefs.rate;
  savePrefs(localStorage, prefs);
});

function changeFont(direction) {
  prefs = { ...prefs, fontSize: stepFontSize(prefs.fontSize, direction) };
  savePrefs(localStorage, prefs);
  reader.applyPrefs(prefs);
  jlog(`reader: font ${prefs.fontSize}`);
}

function changePrefs(changes) {
  prefs = { ...prefs, ...changes };
  savePrefs(localStorage, prefs);
  reader.applyPrefs(prefs);
  jlog(`reader: layout ${Object.entries(changes).map(([k, v]) => `${k}=${v}`).join(" ")}`);
}

// The selection in a book document: the menu to highlight, note, look up or copy it.
let selected = null;
function onBookSelection(doc, index) {
  const selection = doc.getSelection();
  const text = selection?.toString().trim() ?? "";
  if (!selection || selection.isCollapsed || !text || !reader.view) {
    selected = null;
    hideSelectionMenu();
    return;
  }
  const range = selection.getRangeAt(0);
  const view = reader.view;
  selected = {
    doc, index, text, range: range.cloneRange(),
    place: () => ({
      cfi: view.getCFI(index, range), excerpt: text, chapter: view.getProgressOf?.(index, range)?.tocItem?.label,
      fraction: reader.location?.fraction,
    }),
  };
  const frame = doc.defaultView?.frameElement?.getBoundingClientRect() ?? { left: 0, top: 0 };
  const box = range.getBoundingClientRect();
  showSelectionMenu({ left: frame.left + box.left, top: frame.top + box.top, width: box.width, bottom: frame.top + box.bottom }, COLORS, {
    highlight: (color) => useSelection((s) => notes.highlight(s.place(), { color })),
    note: () => useSelection((s) => notes.highlight(s.place(), { withNote: true })),
    lookup: () => useSelection((s) => lookup.show(s.text, s.range.startContainer.parentElement?.textContent ?? "")),
    copy: () => useSelection((s) => navigator.clipboard?.writeText(s.text).catch(() => s.doc.execCommand("copy"))),
    ask: MINI ? null : (action) => useSelection(async (s) => (await ask()).selection(action, s.text, s.range.startContainer.parentElement?.textContent ?? "")),
  });
  jlog(`reader: selected ${text.slice(0, 40)}`);
}

function useSelection(act) {
  const current = selected;
  hideSelectionMenu();
  if (!current) return;
  current.doc.getSelection()?.removeAllRanges();
  selected = null;
  act(current);
}

// Where am I: place, percentage, time left from the reader's own speed, and the slider.
const SPEED_KEY = "reader.speed";
let speed = parseSpeed(localStorage.getItem(SPEED_KEY));
let lastPage = null;
function onPageChanged(detail) {
  const now = performance.now();
  if (lastPage && lastPage.book === reader.record?.id && detail.time && lastPage.time) {
    const bytes = (lastPage.time.total - detail.time.total) * 1600;
    const learnt = nextSpeed(speed, { bytes, ms: now - lastPage.at });
    if (learnt !== speed) {
      speed = learnt;
      try {
        localStorage.setItem(SPEED_KEY, String(Math.round(speed)));
      } catch {
        // The speed is kept for this run only.
      }
    }
  }
  lastPage = { book: reader.record?.id, time: detail.time, at: now };
  const where = whereText(detail, speed);
  $("reader-where").textContent = [where.location, where.percent, where.chapterLeft, where.bookLeft].filter(Boolean).join(" · ");
  const slider = $("progress-slider");
  if (document.activeElement !== slider) slider.value = String(Math.round((detail.fraction ?? 0) * 1000));
  notes.pageChanged();
}

function drawChapterMarks() {
  const view = reader.view;
  const marks = $("chapter-marks");
  marks.replaceChildren();
  if (!view) return;
  const fractions = view.getSectionFractions?.() ?? [];
  for (const item of view.book.toc ?? []) {
    let index = -1;
    try {
      index = view.resolveNavigation(item.href)?.index ?? -1;
    } catch {
      index = -1;
    }
    const at = fractions[index];
    if (!Number.isFinite(at)) continue;
    marks.append(el("span", { className: "chapter-mark", title: item.label?.trim() ?? "", style: `left:${(Math.min(1, at) * 100).toFixed(3)}%` }));
  }
}

$("progress-slider").addEventListener("input", (e) => {
  $("reader-where").textContent = `跳到 ${Math.round(Number(e.target.value) / 10)}%`;
});
$("progress-slider").addEventListener("change", async (e) => {
  await reader.jumpTo({ fraction: Number(e.target.value) / 1000 });
  reader.view?.focus();
});

function renderKeySheet() {
  const groups = new Map();
  for (const shortcut of SHORTCUTS) groups.set(shortcut.group, [...(groups.get(shortcut.group) ?? []), shortcut]);
  $("keys-list").replaceChildren(...[...groups].map(([group, shortcuts]) => el("section", {},
    el("h3", { textContent: group }),
    el("dl", {}, ...shortcuts.flatMap((s) => [el("dt", {}, el("kbd", { textContent: s.keys })), el("dd", { textContent: s.label })])))));
}

function toggleKeySheet(show = $("keys-sheet").hidden) {
  if (show) renderKeySheet();
  $("keys-sheet").hidden = !show;
  if (show) jlog("reader: key sheet shown");
}

// Esc closes what is on top, nearest first; with nothing open the reader goes back to the shelf.
function closeTopmost() {
  const layers = [
    [() => !$("keys-sheet").hidden, () => toggleKeySheet(false)],
    [() => images.isOpen, () => images.close()],
    [() => notes.editorOpen, () => notes.closeEditor()],
    [() => lookup.isOpen, () => lookup.close()],
    [() => footnotes.isOpen, () => footnotes.close()],
    [() => !$("selection-menu").hidden, () => hideSelectionMenu()],
    [() => layout.isOpen, () => layout.close()],
    [() => search.isOpen, () => search.close()],
    [() => Boolean(askView?.isOpen), () => askView.close()],
    [() => notes.isOpen, () => notes.toggle(false)],
    [() => !$("toc-panel").hidden, () => reader.toggleToc(false)],
  ];
  const open = layers.find(([isOpen]) => isOpen());
  if (!open) return false;
  open[1]();
  reader.view?.focus();
  return true;
}

// The reader's shortcuts (keymap.js); true when the key was taken.
function onReaderKey(e) {
  const action = actionOf(e);
  if (!action) return false;
  const inField = Boolean(e.target?.closest?.("input, textarea, select"));
  const docSelection = () => selected ?? null;
  switch (action) {
    case "close": return closeTopmost();
    case "search": search.open(); return true;
    case "searchNext": search.step(1); return true;
    case "searchPrev": search.step(-1); return true;
    case "bookmark": notes.toggleBookmark(); return true;
    case "highlight":
      if (!docSelection()) return false;
      useSelection((s) => notes.highlight(s.place(), {}));
      return true;
    case "note":
      if (!docSelection()) return false;
      useSelection((s) => notes.highlight(s.place(), { withNote: true }));
      return true;
    case "lookup":
      if (!docSelection()) return false;
      useSelection((s) => lookup.show(s.text, s.range.startContainer.parentElement?.textContent ?? ""));
      return true;
    case "notes": notes.toggle(); return true;
    case "export": notes.exportMarkdown(); return true;
    case "toc": reader.toggleToc(); return true;
    case "goto": $("progress-slider").focus(); return true;
    case "layout": layout.toggle(); return true;
    case "flow":
      if (inField) return false;
      changePrefs({ flow: prefs.flow === "scrolled" ? "paginated" : "scrolled" });
      return true;
    case "smaller": changeFont(-1); return true;
    case "larger": changeFont(1); return true;
    case "keys": toggleKeySheet(); return true;
    default: return false;
  }
}

$("search-button").addEventListener("click", () => (search.isOpen ? search.close() : search.open()));
$("notes-button").addEventListener("click", () => notes.toggle());
$("ask-button").addEventListener("click", async () => (await ask()).toggle());
$("layout-button").addEventListener("click", () => layout.toggle());
$("keys-button").addEventListener("click", () => toggleKeySheet());
$("keys-close").addEventListener("click", () => toggleKeySheet(false));

applyTheme({ starting: true });
startFrameServer().catch((e) => jlog(`reader: no frame server ${e?.message ?? e}`));
if (MINI) {
  await openMiniBook(MINI_BOOK);
} else {
  try {
    await refreshShelf();
  } catch (e) {
    toast(`书库无法打开：${e?.message ?? e}`);
  }
  jlog("reader: ready");
  // The book that was open when the app last closed opens again where it was left.
  // (Unless the app was started with a book, which opens instead: books handed over before this
  // module ran were given to receiveFiles when it took the callback over.)
  const lastOpen = localStorage.getItem(OPEN_BOOK_KEY);
  if (lastOpen && !booksHandedOver) await openBook(lastOpen);
}

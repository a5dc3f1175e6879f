// A PDF as a fixed-layout book for the renderer, read with pdf.js: each page one section, drawn
// as an image with its text laid over it (invisible, for selection, search and read-aloud), the
// outline as the table of contents, the title and author from the document's information.
import { GlobalWorkerOptions, Util, getDocument } from "../vendor/pdfjs-dist/build/pdf.js";

const PDFJS = new URL("../vendor/pdfjs-dist/", import.meta.url);
GlobalWorkerOptions.workerSrc = new URL("build/pdf.worker.js", PDFJS).href;

// Pages are drawn at this many device pixels per PDF point: sharp on the usual screens, and a
// page of A4 stays under 2 MB as PNG.
const RENDER_SCALE = 2;
const COVER_SCALE = 0.6;
// A page counts as this much text for the progress figures, whatever it holds.
const PAGE_SIZE = 1500;

const escapeHTML = (text) => String(text).replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);

// The page's text as absolutely placed spans over the page, in CSS pixels of the page's size at
// scale 1. Numbers are written as JavaScript writes them, never in the user's locale.
async function textLayer(page, viewport) {
  const content = await page.getTextContent();
  const spans = [];
  for (const item of content.items) {
    if (!item.str) continue;
    const [a, b, c, d, x, y] = Util.transform(viewport.transform, item.transform);
    const size = Math.hypot(c, d) || Math.hypot(a, b);
    if (!size) continue;
    const width = item.width * viewport.scale;
    const style = `left:${x.toFixed(2)}px;top:${(y - size).toFixed(2)}px;font-size:${size.toFixed(2)}px;width:${width.toFixed(2)}px`;
    spans.push(`<span style="${style}">${escapeHTML(item.str)}</span>${item.hasEOL ? "<br/>" : ""}`);
  }
  return spans.join("");
}

function pageDocument({ width, height, image, text, title }) {
  return `<!DOCTYPE html><html lang="zh"><head><meta charset="utf-8"/><title>${escapeHTML(title)}</title>
<meta name="viewport" content="width=${width}, height=${height}"/>
<style>html, body { margin: 0; padding: 0; width: ${width}px; height: ${height}px; overflow: hidden; }
img { position: absolute; left: 0; top: 0; width: ${width}px; height: ${height}px; }
.text span { position: absolute; white-space: pre; color: transparent; line-height: 1; transform-origin: 0 0; cursor: text; }
.text br { display: none; } ::selection { background: rgb(47 111 159 / 0.35); }</style></head>
<body>${image ? `<img src="${image}" alt=""/>` : ""}<div class="text">${text}</div></body></html>`;
}

async function drawPage(page, scale) {
  const viewport = page.getViewport({ scale });
  const canvas = document.createElement("canvas");
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  await page.render({ canvas, canvasContext: canvas.getContext("2d"), viewport }).promise;
  return new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
}

async function outlineToc(pdf, items) {
  const toc = [];
  for (const item of items ?? []) {
    let index = null;
    try {
      const dest = typeof item.dest === "string" ? await pdf.getDestination(item.dest) : item.dest;
      if (Array.isArray(dest)) index = typeof dest[0] === "number" ? dest[0] : await pdf.getPageIndex(dest[0]);
    } catch {
      index = null;
    }
    const subitems = await outlineToc(pdf, item.items);
    if (index === null && !subitems.length) continue;
    toc.push({ label: item.title ?? "", href: index === null ? subitems[0].href : String(index), subitems });
  }
  return toc;
}

export async function makePdfBook({ bytes, title: fallbackTitle }) {
  const loading = getDocument({
    data: bytes, cMapUrl: new URL("cmaps/", PDFJS).href, cMapPacked: true, standardFontDataUrl: new URL("standard_fonts/", PDFJS).href,
    iccUrl: new URL("iccs/", PDFJS).href, wasmUrl: new URL("wasm/", PDFJS).href, isEvalSupported: false,
  });
  const pdf = await loading.promise;
  const info = (await pdf.getMetadata().catch(() => null))?.info ?? {};
  const title = String(info.Title ?? "").trim() || fallbackTitle;
  const urls = new Map();
  const pageDocs = new Map();
  // The page's document without its image, for search and the table of contents; with the
  // image (drawn once, kept while the page is loaded) for the screen.
  const textOf = async (index) => {
    if (!pageDocs.has(index)) {
      pageDocs.set(index, (async () => {
        const page = await pdf.getPage(index + 1);
        const viewport = page.getViewport({ scale: 1 });
        return { page, viewport, text: await textLayer(page, viewport) };
      })());
    }
    return pageDocs.get(index);
  };
  const sections = Array.from({ length: pdf.numPages }, (_, index) => ({
    id: index,
    linear: "yes",
    size: PAGE_SIZE,
    load: async () => {
      if (urls.has(index)) return urls.get(index).doc;
      const { page, viewport, text } = await textOf(index);
      const image = URL.createObjectURL(await drawPage(page, RENDER_SCALE));
      const html = pageDocument({ width: Math.round(viewport.width), height: Math.round(viewport.height), image, text, title });
      const doc = URL.createObjectURL(new Blob([html], { type: "text/html" }));
      urls.set(index, { doc, image });
      return doc;
    },
    unload: () => {
      const loaded = urls.get(index);
      if (!loaded) return;
      URL.revokeObjectURL(loaded.doc);
      URL.revokeObjectURL(loaded.image);
      urls.delete(index);
    },
    createDocument: async () => {
      const { viewport, text } = await textOf(index);
      const html = pageDocument({ width: Math.round(viewport.width), height: Math.round(viewport.height), image: "", text, title });
      return new DOMParser().parseFromString(html, "text/html");
    },
  }));
  const toc = await outlineToc(pdf, await pdf.getOutline().catch(() => null));
  return {
    metadata: { title, author: String(info.Author ?? "").trim(), language: "" },
    rendition: { layout: "pre-paginated", spread: "auto" },
    dir: "ltr",
    sections,
    toc,
    splitTOCHref: (href) => [Number(href), null],
    getTOCFragment: (doc) => doc.body,
    resolveHref: (href) => {
      const index = Number.parseInt(String(href), 10);
      return Number.isInteger(index) && index >= 0 && index < sections.length ? { index, anchor: () => 0 } : null;
    },
    isExternal: (href) => /^[a-z][a-z0-9+.-]*:/i.test(href),
    getCover: async () => drawPage(await pdf.getPage(1), COVER_SCALE),
    destroy: () => {
      sections.forEach((s) => s.unload());
      loading.destroy();
    },
  };
}

// Footnotes shown in a pop-over beside their reference instead of leaving the page, and the
// book's images in a viewer with zoom.
import { jlog } from "../shared.js";

const $ = (id) => document.getElementById(id);
const OPS = "http://www.idpf.org/2007/ops";
const INLINE = "a, span, sup, sub, em, strong, i, b, small, big";
const BLOCK = "p, li, aside, dd, div, section, td, blockquote";

// A link that points at a note: marked as one (EPUB 3 or ARIA), or a superscript number as books
// without markup write them.
export function isNoteReference(a) {
  const types = (a.getAttributeNS?.(OPS, "type") ?? a.getAttribute("epub:type") ?? "").split(/\s+/);
  const roles = (a.getAttribute("role") ?? "").split(/\s+/);
  if (types.includes("noteref") || roles.includes("doc-noteref")) return true;
  if (types.includes("backlink") || roles.includes("doc-backlink")) return false;
  const sup = a.closest("sup") ?? (a.children.length === 1 && a.firstElementChild.matches("sup") ? a.firstElementChild : null);
  return Boolean(sup) || /^\s*[[(（〔]?\s*[0-9０-９*①-⑳]+\s*[\])）〕]?\s*$/.test(a.textContent ?? "");
}

// The note's text in its document: the block around the anchor, without its back link.
function noteText(target) {
  let node = target;
  if (node?.nodeType === Node.ELEMENT_NODE) {
    while (node.matches(INLINE) && node.parentElement && !node.parentElement.matches("body")) node = node.parentElement;
    if (!node.matches(BLOCK) && node.nextElementSibling) node = node.nextElementSibling;
  }
  const copy = node?.cloneNode?.(true);
  if (!copy) return "";
  for (const back of copy.querySelectorAll?.('a[role~="doc-backlink"]') ?? []) back.remove();
  for (const back of [...(copy.querySelectorAll?.("a") ?? [])].filter((a) => (a.getAttributeNS?.(OPS, "type") ?? "").includes("backlink"))) back.remove();
  return (copy.textContent ?? "").replace(/\s+/g, " ").trim();
}

export class FootnotePopover {
  constructor() {
    $("footnote-close").addEventListener("click", () => this.close());
  }

  get isOpen() {
    return !$("footnote-panel").hidden;
  }

  close() {
    $("footnote-panel").hidden = true;
  }

  // view: the foliate view; a: the link in its document; href: the resolved target. Resolves
  // true when the note was shown (the link is then not followed).
  async show(view, a, href) {
    const target = await view.book.resolveHref?.(href);
    if (!target || !Number.isInteger(target.index)) return false;
    const doc = await view.book.sections[target.index]?.createDocument?.();
    const anchor = doc && target.anchor ? target.anchor(doc) : null;
    const text = anchor && anchor !== doc ? noteText(anchor.startContainer ?? anchor) : "";
    if (!text) return false;
    $("footnote-text").textContent = text;
    const panel = $("footnote-panel");
    panel.hidden = false;
    const frame = a.ownerDocument.defaultView?.frameElement;
    const at = a.getBoundingClientRect();
    const base = frame?.getBoundingClientRect() ?? { left: 0, top: 0 };
    const width = panel.offsetWidth;
    const left = Math.min(Math.max(8, base.left + at.left - width / 2), innerWidth - width - 8);
    const below = base.top + at.bottom + 8;
    const above = base.top + at.top - panel.offsetHeight - 8;
    const top = Math.min(Math.max(8, below + panel.offsetHeight > innerHeight - 8 ? above : below), innerHeight - panel.offsetHeight - 8);
    panel.style.left = `${Math.round(left)}px`;
    panel.style.top = `${Math.round(top)}px`;
    jlog(`footnote: ${text.slice(0, 40)}`);
    return true;
  }
}

const ZOOM = { min: 0.25, max: 8, step: 1.25 };

export class ImageViewer {
  #scale = 1;
  #fit = 1;
  #drag = null;

  constructor() {
    const viewer = $("image-viewer");
    $("image-close").addEventListener("click", () => this.close());
    $("image-zoom-in").addEventListener("click", () => this.zoom(ZOOM.step));
    $("image-zoom-out").addEventListener("click", () => this.zoom(1 / ZOOM.step));
    $("image-zoom-fit").addEventListener("click", () => this.#setScale(this.#fit));
    viewer.addEventListener("wheel", (e) => {
      e.preventDefault();
      this.zoom(e.deltaY < 0 ? ZOOM.step : 1 / ZOOM.step);
    }, { passive: false });
    const stage = $("image-stage");
    stage.addEventListener("pointerdown", (e) => {
      this.#drag = { x: e.clientX, y: e.clientY, left: stage.scrollLeft, top: stage.scrollTop };
      stage.setPointerCapture(e.pointerId);
    });
    stage.addEventListener("pointermove", (e) => {
      if (!this.#drag) return;
      stage.scrollLeft = this.#drag.left - (e.clientX - this.#drag.x);
      stage.scrollTop = this.#drag.top - (e.clientY - this.#drag.y);
    });
    stage.addEventListener("pointerup", () => (this.#drag = null));
  }

  get isOpen() {
    return !$("image-viewer").hidden;
  }

  async show(src, alt = "") {
    const img = $("image-full");
    img.alt = alt;
    img.src = src;
    $("image-viewer").hidden = false;
    await img.decode().catch(() => {});
    const stage = $("image-stage").getBoundingClientRect();
    this.#fit = Math.min(1, stage.width / (img.naturalWidth || 1), stage.height / (img.naturalHeight || 1));
    this.#setScale(this.#fit);
    jlog(`image: shown ${img.naturalWidth}x${img.naturalHeight}`);
  }

  zoom(factor) {
    this.#setScale(this.#scale * factor);
  }

  #setScale(scale) {
    const img = $("image-full");
    this.#scale = Math.min(ZOOM.max, Math.max(ZOOM.min, scale));
    img.style.width = `${Math.round(img.naturalWidth * this.#scale)}px`;
    img.style.height = `${Math.round(img.naturalHeight * this.#scale)}px`;
    $("image-zoom-level").textContent = `${Math.round(this.#scale * 100)}%`;
  }

  close() {
    $("image-viewer").hidden = true;
    $("image-full").removeAttribute("src");
  }
}

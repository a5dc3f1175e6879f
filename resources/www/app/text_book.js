// A plain-text or Markdown file as a book the renderer pages like any other: one section per
// chapter, each a small XHTML document of escaped text.
import { decodeText, escapeHTML, markdownChapters, textChapters } from "./text_format.js";

function sectionDocument(title, body, language) {
  return `<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" lang="${escapeHTML(language)}" xml:lang="${escapeHTML(language)}">
<head><meta charset="utf-8"/><title>${escapeHTML(title)}</title>
<style>p { text-indent: 2em; margin: 0 0 0.6em; line-height: 1.7; } h1, h2, h3 { text-indent: 0; }
pre { white-space: pre-wrap; } blockquote { margin-left: 1em; opacity: 0.85; }</style></head>
<body>${body}</body></html>`;
}

// Turns the chapters' HTML into XHTML the renderer parses as XML: void elements closed.
function xhtml(html) {
  return html.replace(/<(hr|br)>/g, "<$1/>");
}

export function makeTextBook({ bytes, title, format }) {
  const text = decodeText(bytes);
  const chapters = format === "markdown" ? markdownChapters(text, title) : textChapters(text, title);
  const language = /[\u3400-\u9fff]/.test(text.slice(0, 4000)) ? "zh" : "";
  const urls = new Map();
  const sections = chapters.map((chapter, index) => {
    const id = `chapter-${index}`;
    const doc = sectionDocument(chapter.title, xhtml(chapter.html), language);
    return {
      id,
      linear: "yes",
      size: doc.length,
      load: () => {
        if (!urls.has(id)) urls.set(id, URL.createObjectURL(new Blob([doc], { type: "application/xhtml+xml" })));
        return urls.get(id);
      },
      unload: () => {
        if (urls.has(id)) URL.revokeObjectURL(urls.get(id));
        urls.delete(id);
      },
      createDocument: () => new DOMParser().parseFromString(doc, "application/xhtml+xml"),
    };
  });
  const indexOfId = (id) => sections.findIndex((s) => s.id === id);
  return {
    metadata: { title, language },
    sections,
    toc: chapters.map((c, i) => ({ label: c.title, href: `chapter-${i}` })),
    dir: "ltr",
    splitTOCHref: (href) => String(href).split("#"),
    getTOCFragment: (doc, fragment) => (fragment ? doc.getElementById(fragment) : doc.body),
    resolveHref: (href) => {
      const [id, fragment] = String(href).split("#");
      const index = indexOfId(id);
      return index < 0 ? null : { index, anchor: (doc) => (fragment ? doc.getElementById(fragment) : 0) };
    },
    isExternal: (href) => /^[a-z][a-z0-9+.-]*:/i.test(href),
    getCover: async () => null,
    destroy: () => sections.forEach((s) => s.unload()),
  };
}

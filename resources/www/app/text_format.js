// Plain text and Markdown as book chapters of escaped HTML. Nothing from the file reaches the
// page as markup: every character is escaped, and Markdown adds only a fixed set of elements.

export function escapeHTML(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

// Lines that open a chapter in Chinese and English plain-text books.
const CHAPTER_LINE = /^\s*(第[0-9零一二三四五六七八九十百千万两〇]+[章回节卷部篇]|序章|序言|楔子|尾声|后记|(chapter|part)\s+[0-9ivxlc]+\b)/i;

// Long chapterless files are cut into parts of about this many characters at paragraph ends,
// so that a page turn never lays out a whole novel at once.
const PART_CHARS = 20000;

export function decodeText(bytes) {
  const utf8 = new TextDecoder("utf-8", { fatal: true });
  try {
    return utf8.decode(bytes).replace(/^\uFEFF/, "");
  } catch {
    // Older Chinese text files are often GB 18030.
    return new TextDecoder("gb18030").decode(bytes);
  }
}

function paragraphsOf(text) {
  return text.split(/\r?\n/).map((line) => line.trim()).filter(Boolean);
}

function cutLongPart(title, paragraphs) {
  const parts = [];
  let current = [];
  let size = 0;
  for (const p of paragraphs) {
    if (size > 0 && size + p.length > PART_CHARS) {
      parts.push(current);
      current = [];
      size = 0;
    }
    current.push(p);
    size += p.length;
  }
  if (current.length || !parts.length) parts.push(current);
  return parts.map((ps, i) => ({ title: parts.length > 1 && title ? `${title}（${i + 1}）` : title, html: ps.map((p) => `<p>${escapeHTML(p)}</p>`).join("\n") }));
}

// Plain text: chapters start at chapter lines; text before the first one is its own chapter.
export function textChapters(text, fallbackTitle) {
  const chapters = [];
  let title = "";
  let body = [];
  const flush = () => {
    if (title || body.length) chapters.push(...cutLongPart(title, body));
  };
  for (const line of text.split(/\r?\n/)) {
    if (CHAPTER_LINE.test(line) && line.trim().length <= 40) {
      flush();
      title = line.trim();
      body = [];
    } else body.push(...paragraphsOf(line));
  }
  flush();
  if (!chapters.length) chapters.push({ title: "", html: "" });
  return chapters.map((c, i) => ({
    title: c.title || (i === 0 ? fallbackTitle : `${fallbackTitle}（${i + 1}）`),
    html: (c.title ? `<h2>${escapeHTML(c.title)}</h2>\n` : "") + c.html,
  }));
}

function inlineMarkdown(text) {
  let html = escapeHTML(text);
  html = html.replace(/`([^`]+)`/g, "<code>$1</code>");
  html = html.replace(/\*\*([^*]+)\*\*/g, "<strong>$1</strong>");
  html = html.replace(/(^|[^*])\*([^*]+)\*/g, "$1<em>$2</em>");
  // Only web and mail addresses become links; anything else stays text.
  html = html.replace(/\[([^\]]+)\]\(((?:https?:|mailto:)[^\s)]+)\)/g, '<a href="$2">$1</a>');
  return html;
}

// Markdown: headings of level 1 and 2 start chapters; paragraphs, lists, quotes, code blocks,
// rules and inline emphasis, code and links are kept. Raw HTML is shown as text.
export function markdownChapters(text, fallbackTitle) {
  const chapters = [];
  let current = { title: "", parts: [] };
  let paragraph = [];
  let list = null;
  let code = null;
  const endParagraph = () => {
    if (paragraph.length) current.parts.push(`<p>${inlineMarkdown(paragraph.join(" "))}</p>`);
    paragraph = [];
  };
  const endList = () => {
    if (list) current.parts.push(`<${list.tag}>${list.items.map((i) => `<li>${inlineMarkdown(i)}</li>`).join("")}</${list.tag}>`);
    list = null;
  };
  const endChapter = () => {
    endParagraph();
    endList();
    if (current.title || current.parts.length) chapters.push(current);
  };
  for (const line of text.split(/\r?\n/)) {
    if (code) {
      if (/^\s*```/.test(line)) {
        current.parts.push(`<pre><code>${escapeHTML(code.join("\n"))}</code></pre>`);
        code = null;
      } else code.push(line);
      continue;
    }
    if (/^\s*```/.test(line)) {
      endParagraph();
      endList();
      code = [];
      continue;
    }
    const heading = /^(#{1,6})\s+(.*?)\s*#*\s*$/.exec(line);
    if (heading) {
      const level = heading[1].length;
      if (level <= 2) {
        endChapter();
        current = { title: heading[2], parts: [] };
      } else {
        endParagraph();
        endList();
      }
      current.parts.push(`<h${level}>${inlineMarkdown(heading[2])}</h${level}>`);
      continue;
    }
    const item = /^\s*(?:([-*+])|(\d+)[.)])\s+(.*)$/.exec(line);
    if (item) {
      endParagraph();
      const tag = item[1] ? "ul" : "ol";
      if (list && list.tag !== tag) endList();
      list ??= { tag, items: [] };
      list.items.push(item[3]);
      continue;
    }
    if (/^\s*([-*_])(\s*\1){2,}\s*$/.test(line)) {
      endParagraph();
      endList();
      current.parts.push("<hr>");
      continue;
    }
    const quote = /^\s*>\s?(.*)$/.exec(line);
    if (quote) {
      endParagraph();
      endList();
      current.parts.push(`<blockquote><p>${inlineMarkdown(quote[1])}</p></blockquote>`);
      continue;
    }
    if (!line.trim()) {
      endParagraph();
      endList();
      continue;
    }
    endList();
    paragraph.push(line.trim());
  }
  if (code) current.parts.push(`<pre><code>${escapeHTML(code.join("\n"))}</code></pre>`);
  endChapter();
  if (!chapters.length) chapters.push({ title: "", parts: [] });
  return chapters.map((c, i) => ({
    title: c.title || (i === 0 ? fallbackTitle : `${fallbackTitle}（${i + 1}）`),
    html: c.parts.join("\n"),
  }));
}

// Look-up of a word or phrase in Wiktionary and Wikipedia, Chinese and English, through their
// public API (the page extract of the entry, as plain text). Free of the page, so the kernel's
// unit tests run it in Node.

export const SOURCES = [
  { id: "zh.wiktionary", label: "维基词典（中文）", host: "zh.wiktionary.org", lang: "zh", intro: false },
  { id: "zh.wikipedia", label: "维基百科（中文）", host: "zh.wikipedia.org", lang: "zh", intro: true },
  { id: "en.wiktionary", label: "维基词典（英文）", host: "en.wiktionary.org", lang: "en", intro: false },
  { id: "en.wikipedia", label: "维基百科（英文）", host: "en.wikipedia.org", lang: "en", intro: true },
];

// Longest text asked of a site, and the longest phrase looked up.
const EXTRACT_CHARS = 800;
export const MAX_TERM = 60;

export function lookupTerm(selection) {
  return String(selection ?? "").replace(/\s+/g, " ").trim().slice(0, MAX_TERM);
}

const hasCJK = (text) => /[\u3400-\u9fff\uf900-\ufaff\u3040-\u30ff]/.test(text);

// The requests for a term, Chinese sources first for Chinese text and English first otherwise.
// mirror: an address that serves the sites under /<host>/ (for readers who reach them through
// one); empty for the sites themselves.
export function lookupRequests(term, mirror = "") {
  const query = new URLSearchParams({
    action: "query", format: "json", formatversion: "2", prop: "extracts", explaintext: "1",
    exchars: String(EXTRACT_CHARS), redirects: "1", converttitles: "1", titles: term,
  });
  const base = (host) => {
    const m = String(mirror ?? "").trim().replace(/\/+$/, "");
    return /^https?:\/\//i.test(m) ? `${m}/${host}` : `https://${host}`;
  };
  const first = hasCJK(term) ? "zh" : "en";
  const ordered = [...SOURCES].sort((a, b) => (a.lang === first ? 0 : 1) - (b.lang === first ? 0 : 1));
  return ordered.map((source) => {
    const params = new URLSearchParams(query);
    if (source.intro) params.set("exintro", "1");
    if (source.lang === "zh") params.set("variant", "zh-cn");
    return { source, url: `${base(source.host)}/w/api.php?${params}` };
  });
}

// The entry in an answer of the API: { title, text }, or null when the site has none.
export function parseExtract(json) {
  const pages = json?.query?.pages;
  const list = Array.isArray(pages) ? pages : pages && typeof pages === "object" ? Object.values(pages) : [];
  const page = list.find((p) => p && !("missing" in p) && !("invalid" in p) && typeof p.extract === "string" && p.extract.trim());
  if (!page) return null;
  const text = page.extract.replace(/\n{3,}/g, "\n\n").trim();
  return { title: String(page.title ?? ""), text };
}

// What the reader is told when no source answered: offline (every request failed to reach its
// site) or simply not found.
export function lookupSummary(term, outcomes) {
  const found = outcomes.filter((o) => o.entry);
  if (found.length) return "";
  if (outcomes.length && outcomes.every((o) => o.unreachable)) return "现在连不上维基词典和维基百科，查词需要联网。请检查网络后再试。";
  return `没有找到「${term}」的词条。`;
}

// The question put to the local chat model about the selection.
export function explainPrompt(term, context) {
  const around = String(context ?? "").replace(/\s+/g, " ").trim().slice(0, 300);
  return around && around !== term
    ? `请用简体中文简要解释「${term}」在下面这段文字中的意思：\n${around}`
    : `请用简体中文简要解释「${term}」的意思。`;
}

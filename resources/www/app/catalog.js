// OPDS 1.x catalogues, read through the shell's fetch proxy (__KIV_NET.proxy): the shelf of
// catalogue addresses, feeds turned into what the catalogue view lists, search through
// OpenSearch or a search template, and the choice of the file to download for a book.
// foliate-js parses the Atom documents; everything here only reads what it returns, and every
// text from a catalogue is shown as text.
import { REL, SYMBOL, getFeed, getOpenSearch, getSearch } from "../vendor/foliate-js/opds.js";
import { formatOf } from "./library_records.js";

// The formats the reader opens, best first; a book offering several is taken in this one.
const ACQUIRABLE = [
  ["application/epub+zip", "epub"],
  ["application/x-mobi8-ebook", "azw3"], ["application/vnd.amazon.mobi8-ebook", "azw3"],
  ["application/x-mobipocket-ebook", "mobi"],
  ["application/x-fictionbook+xml", "fb2"], ["application/fb2+zip", "fbz"], ["application/x-zip-compressed-fb2", "fbz"],
  ["application/vnd.comicbook+zip", "cbz"], ["application/x-cbz", "cbz"],
  ["text/plain", "txt"], ["text/markdown", "md"],
];

export function proxied(proxyPath, url) {
  return `${proxyPath}?url=${encodeURIComponent(url)}`;
}

// The address an answer finally came from: the proxy's X-Kiv-Final-Url header carries it
// percent-encoded once more; without the header it is the address asked for.
export function finalAddress(header, requested) {
  if (!header) return requested;
  try {
    return webAddress(decodeURIComponent(header), undefined) ?? requested;
  } catch {
    return requested;
  }
}

function absolute(href, base) {
  if (!href) return null;
  try {
    return new URL(href, base).href;
  } catch {
    return null;
  }
}

// Only web addresses are followed: a catalogue cannot point the reader at a local file or a
// script.
function webAddress(href, base) {
  const url = absolute(href, base);
  return url && /^https?:/i.test(url) ? url : null;
}

export function normalizeCatalogAddress(text) {
  const trimmed = String(text ?? "").trim();
  if (!trimmed) return null;
  return webAddress(/^[a-z][a-z0-9+.-]*:/i.test(trimmed) ? trimmed : `https://${trimmed}`, undefined);
}

// Saved catalogues: a list of { title, url } in localStorage; damaged entries are dropped.
export function parseCatalogs(stored) {
  let list;
  try {
    list = JSON.parse(stored ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const seen = new Set();
  return list.flatMap((c) => {
    const url = webAddress(c?.url, undefined);
    if (!url || seen.has(url)) return [];
    seen.add(url);
    return [{ title: typeof c.title === "string" && c.title.trim() ? c.title.trim() : url, url }];
  });
}

const hasRel = (link, rel) => [link.rel ?? []].flat().includes(rel);
const mediaType = (type) => String(type ?? "").split(";")[0].trim().toLowerCase();

const ENTITIES = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " " };

// A summary given as HTML is shown as its text: tags dropped, entities read. The result is only
// ever put into the page as text.
export function plainText(content) {
  if (!content?.value) return "";
  const value = String(content.value);
  if (content.type === "text") return value.trim();
  return value
    .replace(/<[^>]*>/g, " ")
    .replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, name) => {
      if (name[0] !== "#") return ENTITIES[name.toLowerCase()] ?? whole;
      const code = name[1].toLowerCase() === "x" ? Number.parseInt(name.slice(2), 16) : Number.parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    })
    .replace(/\s+/g, " ")
    .trim();
}

// The download for a book: an open acquisition in a format the reader opens, best format first.
export function chooseAcquisition(links, base) {
  const candidates = links.flatMap((link) => {
    const rels = [link.rel ?? []].flat();
    const acquisition = rels.find((r) => r === REL.ACQ || r === `${REL.ACQ}/open-access`);
    if (!acquisition) return [];
    const type = mediaType(link.type);
    const rank = ACQUIRABLE.findIndex(([t]) => t === type);
    const href = webAddress(link.href, base);
    if (rank < 0 || !href) return [];
    return [{ href, type, extension: ACQUIRABLE[rank][1], rank, title: link.title ?? "" }];
  });
  candidates.sort((a, b) => a.rank - b.rank);
  return candidates[0] ?? null;
}

function authorsOf(publication) {
  return (publication.metadata.author ?? []).map((a) => a?.name).filter(Boolean).join("、");
}

// A feed as the catalogue view lists it: navigation entries and books, paging and search.
export function describeFeed(feed, base) {
  const items = [
    ...(feed.navigation ?? []), ...(feed.publications ?? []),
    ...(feed.groups ?? []).flatMap((g) => [...(g.navigation ?? []), ...(g.publications ?? [])]),
  ];
  const entries = items.flatMap((item) => {
    if (item.metadata) {
      const cover = item.images?.map((i) => webAddress(i.href, base)).find(Boolean) ?? null;
      return [{
        kind: "book",
        title: String(item.metadata.title ?? "").trim() || "（无题）",
        author: authorsOf(item),
        summary: plainText(item.metadata[SYMBOL.CONTENT]),
        cover,
        acquisition: chooseAcquisition(item.links ?? [], base),
      }];
    }
    const href = webAddress(item.href, base);
    if (!href) return [];
    return [{ kind: "navigation", title: String(item.title ?? "").trim() || href, summary: String(item[SYMBOL.SUMMARY] ?? "").trim(), href }];
  });
  const link = (rel) => webAddress((feed.links ?? []).find((l) => hasRel(l, rel))?.href, base);
  const searchLink = (feed.links ?? []).find((l) => hasRel(l, "search"));
  let search = null;
  if (searchLink) {
    const href = webAddress(searchLink.href, base);
    if (href) {
      search = mediaType(searchLink.type) === "application/opensearchdescription+xml"
        ? { kind: "opensearch", href }
        : { kind: "template", href: searchLink.href, base };
    }
  }
  return {
    title: String(feed.metadata?.title ?? "").trim(),
    entries,
    next: link("next"),
    previous: link("previous") ?? link("prev"),
    search,
  };
}

const NOT_A_FEED = "这不是 OPDS 目录（需要 Atom 格式的 OPDS 1.x 订阅）";

export function parseFeed(xmlText, base, parser = new DOMParser()) {
  let doc;
  try {
    doc = parser.parseFromString(xmlText, "application/xml");
  } catch {
    throw new Error(NOT_A_FEED);
  }
  const root = doc.documentElement;
  if (!root || root.localName !== "feed" || doc.getElementsByTagName("parsererror").length) throw new Error(NOT_A_FEED);
  return describeFeed(getFeed(doc), base);
}

// The address of a search for `terms`, from an OpenSearch description or a search template.
export async function searchAddress(search, terms, { loadText, parser = new DOMParser() }) {
  if (search.kind === "opensearch") {
    const doc = parser.parseFromString(await loadText(search.href), "application/xml");
    const open = getOpenSearch(doc);
    const map = new Map([[null, new Map([["searchTerms", terms]])]]);
    return webAddress(open.search(map), search.href);
  }
  const template = await getSearch({ href: search.href, title: "" });
  return webAddress(template.search(new Map([[null, new Map([["searchTerms", terms]])]])), search.base);
}

// The name a downloaded book is kept under: the last part of its address (after redirects) when
// the library knows its extension, else the title with the format's extension. (The proxy passes
// on no Content-Disposition.)
export function downloadName(title, acquisition, finalURL) {
  let name = "";
  try {
    name = decodeURIComponent(new URL(finalURL || acquisition.href).pathname.split("/").pop() ?? "");
  } catch {
    name = "";
  }
  if (!formatOf(name)) name = `${String(title).trim() || "book"}.${acquisition.extension}`;
  return name.replace(/[/\\]/g, "_");
}

// Reading preferences: the theme and the font size, kept in localStorage. Stored values are
// checked when read, so a damaged or hand-edited entry falls back to the default.

export const THEMES = {
  light: { label: "浅色", text: "#1f1f1f", link: "#2f6f9f", dark: false },
  sepia: { label: "护眼", text: "#4b3a26", link: "#7a4b12", dark: false },
  dark: { label: "深色", text: "#d8d6d0", link: "#8ab4f8", dark: true },
};

export const FONT_SIZES = { min: 12, max: 32, step: 2, default: 18 };

export const SPEECH_RATES = [0.75, 1, 1.25, 1.5, 2];

export function parseRate(value) {
  const rate = Number.parseFloat(value);
  return SPEECH_RATES.includes(rate) ? rate : 1;
}

export function parseTheme(value) {
  return Object.hasOwn(THEMES, value) ? value : "light";
}

export function parseFontSize(value) {
  const size = Number.parseInt(value, 10);
  if (!Number.isFinite(size)) return FONT_SIZES.default;
  return Math.min(FONT_SIZES.max, Math.max(FONT_SIZES.min, size));
}

export function stepFontSize(size, direction) {
  return parseFontSize(size + Math.sign(direction) * FONT_SIZES.step);
}

// Layout: how pages flow, how many columns, the face and spacing of the text, and whether the
// book's own styles give way to these.
export const FLOWS = { paginated: "分页", scrolled: "滚动" };
export const COLUMNS = { auto: "自动", 1: "单栏", 2: "双栏" };
// "book": the book's own faces. The CJK faces are offered when the system has them.
export const FONT_FAMILIES = {
  book: { label: "原书字体", css: "" },
  serif: { label: "衬线（宋体）", css: 'serif, "Noto Serif CJK SC", "Source Han Serif SC"' },
  sans: { label: "无衬线（黑体）", css: 'sans-serif, "Noto Sans CJK SC", "Source Han Sans SC"' },
};
export const CJK_FACES = [
  "Noto Serif CJK SC", "Noto Sans CJK SC", "Source Han Serif SC", "Source Han Sans SC", "LXGW WenKai", "AR PL UKai CN",
  "AR PL UMing CN", "WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "FandolSong", "FandolKai", "Droid Sans Fallback",
];
export const WRITING_MODES = { auto: "跟随书籍", horizontal: "横排", vertical: "竖排" };
export const LINE_HEIGHTS = { min: 1.2, max: 2.4, step: 0.1, default: 1.7 };
// Side margins as a percentage of the page, as the renderer's gap.
export const MARGINS = { min: 2, max: 16, step: 2, default: 6 };

const choice = (table, value, fallback) => (Object.hasOwn(table, value) ? String(value) : fallback);

function bounded({ min, max, default: fallback }, value, digits = 0) {
  const number = Number.parseFloat(value);
  if (!Number.isFinite(number)) return fallback;
  const scale = 10 ** digits;
  return Math.round(Math.min(max, Math.max(min, number)) * scale) / scale;
}

export function parseFontFamily(value) {
  if (Object.hasOwn(FONT_FAMILIES, value)) return value;
  return CJK_FACES.includes(value) ? value : "book";
}

export function parseLayout(get) {
  return {
    flow: choice(FLOWS, get("flow"), "paginated"),
    columns: choice(COLUMNS, get("columns"), "auto"),
    fontFamily: parseFontFamily(get("fontFamily")),
    lineHeight: bounded(LINE_HEIGHTS, get("lineHeight"), 1),
    margin: bounded(MARGINS, get("margin")),
    justify: get("justify") !== "0",
    hyphenate: get("hyphenate") === "1",
    override: get("override") === "1",
    writing: choice(WRITING_MODES, get("writing"), "auto"),
  };
}

function fontFamilyCSS(family) {
  if (family === "book") return "";
  if (Object.hasOwn(FONT_FAMILIES, family)) return FONT_FAMILIES[family].css;
  return `"${family.replace(/["\\]/g, "")}", serif`;
}

// The styles the renderer puts into every book document. The page behind the book shows through,
// so a change of theme needs no new layout. Numbers go in as JavaScript writes them, never in the
// user's locale. With override the book's own faces, spacing and alignment give way.
export function bookStyles(prefs) {
  const theme = THEMES[parseTheme(prefs.theme)];
  const layout = parseLayout((key) => (prefs[key] === undefined ? null : typeof prefs[key] === "boolean" ? (prefs[key] ? "1" : "0") : prefs[key]));
  const strong = layout.override ? " !important" : "";
  const family = fontFamilyCSS(layout.fontFamily);
  const writing = layout.writing === "vertical" ? "vertical-rl" : layout.writing === "horizontal" ? "horizontal-tb" : "";
  return `
    html { color: ${theme.text} !important; background: transparent !important;
           font-size: ${parseFontSize(prefs.fontSize)}px !important;${writing ? ` writing-mode: ${writing} !important; -webkit-writing-mode: ${writing} !important;` : ""} }
    body { color: inherit !important; background: transparent !important;${family ? ` font-family: ${family}${strong};` : ""} }
    /* In vertical text, digits and Latin letters stand upright: the engine draws sideways ones
       over the character before them. No effect on horizontal text. */
    html { text-orientation: upright; -webkit-text-orientation: upright; }
    ${layout.writing === "horizontal" ? "body * { writing-mode: horizontal-tb !important; }" : ""}
    ${layout.override && family ? `body * { font-family: inherit !important; }` : ""}
    a:any-link { color: ${theme.link} !important; }
    p, li, blockquote, dd { line-height: ${layout.lineHeight}${strong}; }
    p { text-align: ${layout.justify ? "justify" : "start"}${strong}; hyphens: ${layout.hyphenate ? "auto" : "manual"}${strong};
        -webkit-hyphens: ${layout.hyphenate ? "auto" : "manual"}${strong}; }
    img, svg { max-width: 100%; }`;
}

// Which way the pages of a shown section go. writingMode: the section's computed writing mode;
// bookDir: the book's page progression ("rtl" or not); choice: the reader's writing-mode setting.
// Vertical right-to-left text turns its pages right to left, as a Chinese or Japanese book does.
export function pageOrder({ writingMode, bookDir, choice: chosen = "auto" }) {
  const declared = /^vertical/.test(String(writingMode ?? "")) ? String(writingMode) : "horizontal-tb";
  const mode = chosen === "vertical" ? "vertical-rl" : chosen === "horizontal" ? "horizontal-tb" : declared;
  const vertical = mode.startsWith("vertical");
  return { vertical, rtl: mode === "vertical-rl" || (bookDir === "rtl" && mode !== "vertical-lr") };
}

// voice: the key of the chosen read-aloud voice, checked against the voices when they arrive.
export function loadPrefs(storage) {
  const get = (key) => storage?.getItem(`reader.${key}`) ?? null;
  return {
    theme: parseTheme(get("theme")),
    fontSize: parseFontSize(get("fontSize")),
    rate: parseRate(get("rate")),
    voice: String(get("voice") ?? ""),
    ...parseLayout(get),
  };
}

export function savePrefs(storage, prefs) {
  const { theme, fontSize, rate, voice } = prefs;
  const layout = parseLayout((key) => (typeof prefs[key] === "boolean" ? (prefs[key] ? "1" : "0") : prefs[key] ?? null));
  try {
    storage.setItem("reader.theme", parseTheme(theme));
    storage.setItem("reader.fontSize", String(parseFontSize(fontSize)));
    storage.setItem("reader.rate", String(parseRate(rate)));
    storage.setItem("reader.voice", String(voice ?? ""));
    for (const [key, value] of Object.entries(layout)) {
      storage.setItem(`reader.${key}`, typeof value === "boolean" ? (value ? "1" : "0") : String(value));
    }
  } catch {
    // A full or disabled storage keeps the preferences for this run only.
  }
}

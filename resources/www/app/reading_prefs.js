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

// The styles the renderer puts into every book document. The page behind the book shows through,
// so a change of theme needs no new layout.
export function bookStyles(themeName, fontSize) {
  const theme = THEMES[parseTheme(themeName)];
  return `
    html { color: ${theme.text} !important; background: transparent !important;
           font-size: ${parseFontSize(fontSize)}px !important; }
    body { color: inherit !important; background: transparent !important; }
    a:any-link { color: ${theme.link} !important; }
    p, li, blockquote, dd { line-height: 1.7; }
    img, svg { max-width: 100%; }`;
}

// voice: the key of the chosen read-aloud voice, checked against the voices when they arrive.
export function loadPrefs(storage) {
  return {
    theme: parseTheme(storage?.getItem("reader.theme")),
    fontSize: parseFontSize(storage?.getItem("reader.fontSize")),
    rate: parseRate(storage?.getItem("reader.rate")),
    voice: String(storage?.getItem("reader.voice") ?? ""),
  };
}

export function savePrefs(storage, { theme, fontSize, rate, voice }) {
  try {
    storage.setItem("reader.theme", parseTheme(theme));
    storage.setItem("reader.fontSize", String(parseFontSize(fontSize)));
    storage.setItem("reader.rate", String(parseRate(rate)));
    storage.setItem("reader.voice", String(voice ?? ""));
  } catch {
    // A full or disabled storage keeps the preferences for this run only.
  }
}

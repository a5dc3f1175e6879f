// The layout pop-over: flow, columns, face, line height, margins, justification, hyphenation,
// the book's own styles or ours, and the writing direction.
import { el } from "../shared.js";
import { CJK_FACES, COLUMNS, FLOWS, FONT_FAMILIES, LINE_HEIGHTS, MARGINS, WRITING_MODES } from "./reading_prefs.js";

const $ = (id) => document.getElementById(id);

// A face is installed when text in it measures otherwise than in both generic fallbacks.
function installedFaces() {
  const context = document.createElement("canvas").getContext("2d");
  const sample = "永和九年岁在癸丑 Wg";
  const width = (font) => {
    context.font = font;
    return context.measureText(sample).width;
  };
  const fallbacks = ["monospace", "serif", "sans-serif"].map((generic) => [generic, width(`32px ${generic}`)]);
  return CJK_FACES.filter((face) => fallbacks.some(([generic, base]) => width(`32px "${face}", ${generic}`) !== base));
}

export class LayoutView {
  #prefs;
  #onChange;
  #faces = null;

  // prefs(): the preferences in force; onChange(changes): applies and stores changed ones.
  constructor({ prefs, onChange }) {
    this.#prefs = prefs;
    this.#onChange = onChange;
    $("layout-close").addEventListener("click", () => this.close());
  }

  get isOpen() {
    return !$("layout-panel").hidden;
  }

  close() {
    $("layout-panel").hidden = true;
  }

  toggle(show = !this.isOpen) {
    if (!show) return this.close();
    this.#faces ??= installedFaces();
    this.#render();
    $("layout-panel").hidden = false;
    $("layout-panel").querySelector("select, input")?.focus();
  }

  #render() {
    const prefs = this.#prefs();
    const select = (key, options, label) => {
      const box = el("select", { title: label }, ...Object.entries(options).map(([value, text]) => new Option(text, value)));
      box.value = String(prefs[key]);
      box.dataset.pref = key;
      box.addEventListener("change", () => this.#onChange({ [key]: box.value }));
      return el("label", { className: "layout-row" }, el("span", { textContent: label }), box);
    };
    const range = (key, bounds, label, unit, digits = 0) => {
      const input = el("input", { type: "range", min: String(bounds.min), max: String(bounds.max), step: String(bounds.step), value: String(prefs[key]) });
      input.dataset.pref = key;
      const shown = el("span", { className: "layout-value", textContent: `${Number(prefs[key]).toFixed(digits)}${unit}` });
      input.addEventListener("input", () => (shown.textContent = `${Number(input.value).toFixed(digits)}${unit}`));
      input.addEventListener("change", () => this.#onChange({ [key]: Number(input.value) }));
      return el("label", { className: "layout-row" }, el("span", { textContent: label }), input, shown);
    };
    const check = (key, label) => {
      const box = el("input", { type: "checkbox", checked: Boolean(prefs[key]) });
      box.dataset.pref = key;
      box.addEventListener("change", () => this.#onChange({ [key]: box.checked }));
      return el("label", { className: "layout-row layout-check" }, box, el("span", { textContent: label }));
    };
    const families = Object.fromEntries([
      ...Object.entries(FONT_FAMILIES).map(([key, family]) => [key, family.label]),
      ...this.#faces.map((face) => [face, face]),
    ]);
    if (!Object.hasOwn(families, prefs.fontFamily)) families[prefs.fontFamily] = `${prefs.fontFamily}（未安装）`;
    $("layout-controls").replaceChildren(
      select("flow", FLOWS, "翻页方式"),
      select("columns", COLUMNS, "分栏"),
      select("writing", WRITING_MODES, "书写方向"),
      select("fontFamily", families, "字体"),
      range("lineHeight", LINE_HEIGHTS, "行距", "", 1),
      range("margin", MARGINS, "页边距", "%"),
      check("justify", "两端对齐"),
      check("hyphenate", "自动断词（西文）"),
      check("override", "以这里的设置覆盖书中的样式"));
  }
}

// The menu over a selection in the book: highlight in a colour, highlight with a note, look up,
// copy, and (when offered) the local model's explanation, summary or translation. actions:
// { highlight(color), note(), lookup(), copy(), ask(action) optional }.
import { el } from "../shared.js";

const $ = (id) => document.getElementById(id);

export function showSelectionMenu(rect, colors, actions) {
  const menu = $("selection-menu");
  menu.replaceChildren(
    ...Object.entries(colors).map(([key, color]) => el("button", {
      type: "button", className: "swatch", title: `${color.label}色标注`, onclick: () => actions.highlight(key),
    }, el("span", { style: `background:${color.fill}` }))),
    el("button", { type: "button", textContent: "笔记", onclick: () => actions.note() }),
    el("button", { type: "button", textContent: "查词", onclick: () => actions.lookup() }),
    el("button", { type: "button", textContent: "复制", onclick: () => actions.copy() }),
    ...(actions.ask ? [["explain", "解释"], ["summarize", "概括"], ["translate", "翻译"]].map(([action, label]) =>
      el("button", { type: "button", className: "ask-action", textContent: label, title: `用本机的 AI 模型${label}选中的文字`, onclick: () => actions.ask(action) })) : []));
  menu.hidden = false;
  const width = menu.offsetWidth;
  const left = Math.min(Math.max(8, rect.left + rect.width / 2 - width / 2), innerWidth - width - 8);
  const top = rect.top - menu.offsetHeight - 8 > 8 ? rect.top - menu.offsetHeight - 8 : rect.bottom + 8;
  menu.style.left = `${Math.round(left)}px`;
  menu.style.top = `${Math.round(top)}px`;
}

export function hideSelectionMenu() {
  $("selection-menu").hidden = true;
}

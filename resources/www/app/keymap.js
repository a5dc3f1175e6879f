// Every keyboard shortcut of the reader, in one table: the key sheet (F1) lists it and the
// reader dispatches from it, so the two never disagree.

// keys: as shown on the sheet; match(e): whether a keydown is this shortcut.
const ctrl = (key) => (e) => e.ctrlKey && !e.altKey && e.key.toLowerCase() === key;
const plain = (...keys) => (e) => !e.ctrlKey && !e.altKey && !e.metaKey && keys.includes(e.key);

export const SHORTCUTS = [
  { action: "next", keys: "→ / ↓ / PageDown / 空格", label: "下一页（竖排书：←）", group: "翻页" },
  { action: "prev", keys: "← / ↑ / PageUp / Shift+空格", label: "上一页（竖排书：→）", group: "翻页" },
  { action: "search", keys: "Ctrl+F", label: "在书中搜索", group: "搜索", match: ctrl("f") },
  { action: "searchNext", keys: "Enter / F3", label: "下一个搜索结果", group: "搜索", match: (e) => !e.ctrlKey && !e.shiftKey && e.key === "F3" },
  { action: "searchPrev", keys: "Shift+Enter / Shift+F3", label: "上一个搜索结果", group: "搜索", match: (e) => e.shiftKey && e.key === "F3" },
  { action: "bookmark", keys: "Ctrl+D", label: "为这一页加书签或删除书签", group: "笔记", match: ctrl("d") },
  { action: "highlight", keys: "Ctrl+H", label: "标注所选文字", group: "笔记", match: ctrl("h") },
  { action: "note", keys: "Ctrl+N", label: "为所选文字写笔记", group: "笔记", match: ctrl("n") },
  { action: "notes", keys: "Ctrl+B", label: "书签与笔记列表", group: "笔记", match: ctrl("b") },
  { action: "export", keys: "Ctrl+E", label: "导出笔记为 Markdown", group: "笔记", match: ctrl("e") },
  { action: "lookup", keys: "Ctrl+L", label: "查询所选的词", group: "查词", match: ctrl("l") },
  { action: "toc", keys: "Ctrl+T", label: "目录", group: "导航", match: ctrl("t") },
  { action: "goto", keys: "Ctrl+G", label: "跳到进度条", group: "导航", match: ctrl("g") },
  { action: "layout", keys: "Ctrl+,", label: "版式设置", group: "版式", match: (e) => e.ctrlKey && e.key === "," },
  { action: "flow", keys: "Ctrl+M", label: "切换分页与滚动", group: "版式", match: ctrl("m") },
  { action: "smaller", keys: "Ctrl+−", label: "缩小字号", group: "版式", match: (e) => e.ctrlKey && (e.key === "-" || e.key === "_") },
  { action: "larger", keys: "Ctrl+=", label: "放大字号", group: "版式", match: (e) => e.ctrlKey && (e.key === "=" || e.key === "+") },
  { action: "keys", keys: "F1 / Ctrl+?", label: "快捷键一览", group: "其他",
    match: (e) => (!e.ctrlKey && e.key === "F1") || (e.ctrlKey && (e.key === "?" || (e.shiftKey && e.key === "/"))) },
  { action: "close", keys: "Esc", label: "关闭弹出的面板；没有面板时回到书架", group: "其他", match: plain("Escape") },
];

// The action of a keydown, or null. Shortcuts without match are the renderer's own page keys.
export function actionOf(event) {
  for (const shortcut of SHORTCUTS) {
    if (shortcut.match?.(event)) return shortcut.action;
  }
  return null;
}

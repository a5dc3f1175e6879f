// Small builders for the kernel's own views.

export function el(tag, props = {}, ...children) {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children.filter((c) => c !== null && c !== undefined));
  return node;
}

export function button(text, onClick, props = {}) {
  return el("button", { type: "button", textContent: text, onclick: onClick, ...props });
}

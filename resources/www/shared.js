// What every page of the kernel (the reader and the console) shares: what the shell offers the
// page, its log, its page callbacks, and small element builders. What the shell offers is found
// out from the injected globals rather than assumed: a page also opens in an ordinary browser (no
// bridge) and from the file system (no server).

export const bridge = globalThis.NativeBridge ?? null;
export const caps = globalThis.__KIV_CAPS ?? { groups: {}, ops: {} };

export function hasGroup(name) {
  return caps.groups?.[name] === true;
}

// One line in the shell's log, where the end-to-end runs read what the page did.
export function jlog(msg) {
  try {
    globalThis.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg } }));
  } catch {
    // Not inside the shell.
  }
}

// The log of one part of a page: every line starts with the part's name, "storage: …".
export function logger(part) {
  return (msg) => jlog(`${part}: ${msg}`);
}

// The shell calls page callbacks on window.KivNative; several parts of the page may listen to
// the same one, and a handler set before this module ran keeps working. Calls that arrived
// before any module listened (early_events.js kept them) are handed over now.
export function onNative(name, handler) {
  const native = (globalThis.KivNative ??= {});
  const early = native.waitingCalls?.[name];
  if (early) {
    delete native.waitingCalls[name];
    delete native[name];
  }
  const previous = native[name];
  native[name] = (...args) => {
    if (typeof previous === "function") previous(...args);
    handler(...args);
  };
  for (const args of early ?? []) native[name](...args);
}

// An element with its properties and children; `dataset` fills its data-* attributes.
export function el(tag, { dataset, ...props } = {}, ...children) {
  const node = Object.assign(document.createElement(tag), props);
  if (dataset) Object.assign(node.dataset, dataset);
  node.append(...children.filter((c) => c !== null && c !== undefined));
  return node;
}

export function button(text, onClick, props = {}) {
  return el("button", { type: "button", textContent: text, onclick: onClick, ...props });
}

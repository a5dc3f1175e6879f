// What the shell offers this page, found out from the injected globals rather than assumed: the
// page also opens in an ordinary browser (no bridge) and from the file system (no server).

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

// The shell calls page callbacks on window.KivNative; several parts of the page may listen to
// the same one, and a handler set before this module ran (a console panel) keeps working. Calls
// that arrived before any module listened (early_events.js kept them) are handed over now.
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

// Book documents reach the renderer's frames through the reader's service worker
// (frame_server.js): the shell's navigation policy refuses frames at blob: addresses.
const CACHE = "book-frames";
// Another window of the kernel (the mini window) may be reading from the same cache, so only
// documents left behind by a run that ended without closing its book are cleared: those a day old.
const LEFTOVER_MS = 24 * 3600 * 1000;

let ready = null;

// The time a book was opened, from the first part of its documents' address.
function openedAt(address) {
  const key = new URL(address).pathname.split("/").at(-2) ?? "";
  return Number.parseInt(key.split("-")[0], 36);
}

async function clearLeftovers() {
  const cache = await caches.open(CACHE);
  const now = Date.now();
  for (const request of await cache.keys()) {
    const at = openedAt(request.url);
    if (!(now - at < LEFTOVER_MS)) await cache.delete(request);
  }
}

// Resolves once the worker controls frame loads; fails where there is none (no server).
export function startFrameServer() {
  ready ??= (async () => {
    if (!("serviceWorker" in navigator)) throw new Error("此环境不支持 Service Worker");
    await navigator.serviceWorker.register("frame_server.js", { scope: "./" });
    await navigator.serviceWorker.ready;
    clearLeftovers().catch(() => {});
  })();
  return ready;
}

// Wraps each section's load so that the renderer gets an address the worker serves; unloading a
// section removes its document again.
export function serveBookThroughFrames(book) {
  // Unique across the kernel's windows, which share the cache.
  const key = `${Date.now().toString(36)}-${crypto.randomUUID()}`;
  const base = new URL(`book-frames/${key}/`, document.baseURI);
  book.sections.forEach((section, index) => {
    if (typeof section.load !== "function") return;
    const load = section.load.bind(section);
    const unload = typeof section.unload === "function" ? section.unload.bind(section) : null;
    const address = new URL(String(index), base).href;
    section.load = async () => {
      const source = await load();
      if (!source || !String(source).startsWith("blob:")) return source;
      const blob = await (await fetch(source)).blob();
      const cache = await caches.open(CACHE);
      await cache.put(address, new Response(blob, { headers: { "Content-Type": blob.type || "application/xhtml+xml" } }));
      return address;
    };
    section.unload = () => {
      unload?.();
      caches.open(CACHE).then((cache) => cache.delete(address));
    };
  });
  return () => caches.open(CACHE).then((cache) => Promise.all(book.sections.map((_, i) => cache.delete(new URL(String(i), base).href))));
}

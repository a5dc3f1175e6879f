// Book documents reach the renderer's frames through the reader's service worker
// (frame_server.js): the shell's navigation policy refuses frames at blob: addresses.
const CACHE = "book-frames";

let ready = null;

// Resolves once the worker controls frame loads; fails where there is none (no server).
export function startFrameServer() {
  ready ??= (async () => {
    if (!("serviceWorker" in navigator)) throw new Error("此环境不支持 Service Worker");
    await navigator.serviceWorker.register("frame_server.js", { scope: "./" });
    await navigator.serviceWorker.ready;
    // Documents of an earlier run are not needed any more.
    await caches.delete(CACHE);
  })();
  return ready;
}

let opened = 0;

// Wraps each section's load so that the renderer gets an address the worker serves; unloading a
// section removes its document again.
export function serveBookThroughFrames(book) {
  const key = `${Date.now().toString(36)}-${(opened += 1)}`;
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

// Service worker of the reader. The shell lets the kernel's frames load only from its own server,
// while the renderer makes each book document a blob: address; the page stores those documents
// in Cache Storage under book-frames/ and this worker serves them from there, on the same origin.
// Book documents come from outside: the policy header keeps their scripts and plug-ins from
// running beside the bridge.
"use strict";

const CACHE = "book-frames";
const PREFIX = new URL("book-frames/", self.registration.scope).pathname;
const POLICY = "script-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));

self.addEventListener("fetch", (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin || !url.pathname.startsWith(PREFIX)) return;
  event.respondWith(serve(url.pathname));
});

async function serve(path) {
  const cache = await caches.open(CACHE);
  const hit = await cache.match(path);
  if (!hit) return new Response("", { status: 404 });
  const headers = new Headers(hit.headers);
  headers.set("Content-Security-Policy", POLICY);
  headers.set("Cache-Control", "no-store");
  return new Response(hit.body, { status: 200, headers });
}

import { test } from "node:test";
import assert from "node:assert/strict";
import { servedScript } from "./www.mjs";

// The static imports of a module, as paths of the served folder.
async function importsOf(path) {
  const source = await servedScript(path);
  const folder = path.includes("/") ? path.slice(0, path.lastIndexOf("/") + 1) : "";
  const found = [];
  for (const [, spec] of source.matchAll(/^\s*import\s+(?:[^"']*?from\s+)?["']([^"']+)["']/gm)) {
    if (spec.startsWith(".")) found.push(new URL(spec, `file:///${folder}`).pathname.slice(1));
  }
  return found;
}

async function closureOf(entries) {
  const seen = new Set();
  const walk = async (path) => {
    if (seen.has(path)) return;
    seen.add(path);
    for (const next of await importsOf(path)) await walk(next);
  };
  for (const entry of entries) await walk(entry);
  return seen;
}

// The page fetches its modules at once only while the list in index.html keeps up with them.
test("index.html preloads every module its scripts import at the start, and nothing that is not served", async () => {
  const html = await servedScript("index.html");
  const preloads = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => m[1]);
  const entries = [...html.matchAll(/<script type="module" src="([^"]+)">/g)].map((m) => m[1]);
  assert.ok(entries.includes("app/main.js"), entries.join());
  const needed = [...(await closureOf(entries))].filter((path) => !entries.includes(path));
  assert.deepEqual(needed.filter((path) => !preloads.includes(path)), [], "imported but not preloaded");
  for (const path of preloads) await assert.doesNotReject(servedScript(path), path);
});

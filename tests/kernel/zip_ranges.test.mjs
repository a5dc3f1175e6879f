import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { servedModule } from "./www.mjs";
const { ZipRanges, zipLoader } = await servedModule("app/zip_ranges.js");

// The fixture holds a deflated chapter, a 64 KB stored image and a last small entry.
const bytes = await readFile(new URL("fixtures/zip/ranges.epub", import.meta.url));
const chapter = Array.from({ length: 120 }, (_, i) => `山雨欲来风满楼，溪水沿着石阶流下。第${i}行。\n`).join("");

// A local server for the fixture: with ranges, or answering every request with the whole file
// as a server that ignores Range does. It counts the bytes it sent.
async function serve({ ranges = true } = {}) {
  const served = { bytes: 0, requests: 0 };
  const server = createServer((request, answer) => {
    served.requests += 1;
    const match = /^bytes=(\d+)-(\d+)$/.exec(request.headers.range ?? "");
    if (!ranges || !match) {
      served.bytes += bytes.length;
      answer.writeHead(200, { "Content-Length": bytes.length }).end(bytes);
      return;
    }
    const part = bytes.subarray(Number(match[1]), Number(match[2]) + 1);
    served.bytes += part.length;
    answer.writeHead(206, { "Content-Length": part.length,
      "Content-Range": `bytes ${match[1]}-${match[2]}/${bytes.length}` }).end(part);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}/book.epub`;
  const close = () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); });
  return { url, served, close };
}

test("entries are read through ranges, without the parts of the file they do not need", async () => {
  const { url, served, close } = await serve();
  try {
    const loader = await zipLoader(new ZipRanges(url, bytes.length));
    assert.deepEqual(loader.entries.map((entry) => entry.filename),
      ["mimetype", "OEBPS/c1.xhtml", "OEBPS/image.bin", "OEBPS/end.txt"]);
    assert.equal(await loader.loadText("mimetype"), "application/epub+zip");
    assert.equal(await loader.loadText("OEBPS/c1.xhtml"), chapter);
    assert.equal(await loader.loadText("OEBPS/end.txt"), "完");
    assert.equal(loader.getSize("OEBPS/c1.xhtml"), Buffer.byteLength(chapter));
    assert.equal(loader.loadText("missing.xhtml"), null);
    assert.ok(served.bytes < 8000, `${served.bytes} of ${bytes.length} bytes fetched`);
    const image = await loader.loadBlob("OEBPS/image.bin", "application/octet-stream");
    assert.equal(image.size, 64000);
  } finally {
    await close();
  }
});

test("a read is refused, not made up, when the server does not answer with the range", async () => {
  const { url, close } = await serve({ ranges: false });
  try {
    const source = new ZipRanges(url, bytes.length);
    await assert.rejects(source.readUint8Array(10, 20), /失败（200）/);
    await assert.rejects(zipLoader(source));
  } finally {
    await close();
  }
});

test("once given the file's bytes it reads from them, so the copy may go", async () => {
  const { url, served, close } = await serve();
  const source = new ZipRanges(url, bytes.length);
  let loader;
  try {
    loader = await zipLoader(source);
  } finally {
    await close();
  }
  const requests = served.requests;
  source.useBlob(new Blob([bytes]));
  assert.equal(await loader.loadText("OEBPS/c1.xhtml"), chapter);
  assert.equal(served.requests, requests);
  // Reads at the end of the file are cut to its size.
  assert.deepEqual(Array.from(await source.readUint8Array(bytes.length - 2, 10)), Array.from(bytes.subarray(-2)));
  assert.equal((await source.readUint8Array(bytes.length, 4)).length, 0);
});

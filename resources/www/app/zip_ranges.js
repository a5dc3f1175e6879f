// A zip file read in pieces: through HTTP ranges of its address until it is given the file's
// bytes as a blob (useBlob), then from the blob. The first page of a large EPUB needs the zip's
// directory and a few entries, not the whole file.
export class ZipRanges {
  #url;
  #blob = null;

  constructor(url, size) {
    this.#url = url;
    this.size = size;
  }

  useBlob(blob) {
    this.#blob = blob;
  }

  async readUint8Array(offset, length) {
    const end = Math.min(offset + length, this.size);
    if (end <= offset) return new Uint8Array(0);
    if (this.#blob) return new Uint8Array(await this.#blob.slice(offset, end).arrayBuffer());
    const answer = await fetch(this.#url, { headers: { Range: `bytes=${offset}-${end - 1}` } });
    if (answer.status !== 206) throw new Error(`读取文件的第 ${offset} 字节起失败（${answer.status}）`);
    const bytes = new Uint8Array(await answer.arrayBuffer());
    if (bytes.length !== end - offset) throw new Error(`文件在第 ${offset} 字节处不完整`);
    return bytes;
  }
}

// The entries of a zip read from a ZipRanges, as foliate-js's book classes take them:
// { entries, loadText(name), loadBlob(name, type), getSize(name) } (its own loader takes a whole file).
export async function zipLoader(source) {
  const { configure, ZipReader, BlobReader, TextWriter, BlobWriter } = await import("../vendor/foliate-js/vendor/zip.js");
  configure({ useWebWorkers: false });
  // zip.js streams entries through its own reader class, of which it exports only this one.
  class ReaderOfRanges extends BlobReader {
    constructor() {
      super(new Blob());
      this.size = source.size;
    }

    readUint8Array(offset, length) {
      return source.readUint8Array(offset, length);
    }
  }
  const entries = await new ZipReader(new ReaderOfRanges()).getEntries();
  const byName = new Map(entries.map((entry) => [entry.filename, entry]));
  const load = (read) => (name, ...args) => (byName.has(name) ? read(byName.get(name), ...args) : null);
  return {
    entries,
    loadText: load((entry) => entry.getData(new TextWriter())),
    loadBlob: load((entry, type) => entry.getData(new BlobWriter(type))),
    getSize: (name) => byName.get(name)?.uncompressedSize ?? 0,
  };
}

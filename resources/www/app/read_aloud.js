// Read-aloud: the book spoken sentence by sentence from the page in view, each sentence
// highlighted while it is spoken and the page following it. System voices speak through
// NativeBridge.tts and report their end through onTtsDone; offline voices (Piper and the
// sherpa-onnx families, present when their packs are installed) return a WAV that plays here.
import { bridge, hasGroup, jlog, onNative } from "../shared.js";
import { splitSentences } from "./sentences.js";

const HIGHLIGHT = "kiv-read-aloud";
const BLOCKS = "p, h1, h2, h3, h4, h5, h6, li, blockquote, dt, dd, figcaption, pre, td, th";

// The offline families the shell publishes, with the bridge call that speaks each.
const SHERPA_FAMILIES = [
  { global: "__KIV_MAC_MELO", engine: "melo", label: "MeloTTS", synth: (t, sid, speed) => bridge.tts.synthMelo(t, sid, speed) },
  { global: "__KIV_MAC_AISHELL", engine: "aishell", label: "AISHELL3", synth: (t, sid, speed) => bridge.tts.synthAishell(t, sid, speed) },
  { global: "__KIV_MAC_MATCHA", engine: "matcha", label: "Matcha", synth: (t, sid, speed) => bridge.tts.synthMatcha(t, sid, speed) },
  { global: "__KIV_MAC_FANCHEN", engine: "fanchen", label: "梵辰", synth: (t, sid, speed) => bridge.tts.synthFanchen(t, sid, speed) },
];

export function readAloudAvailable() {
  return Boolean(bridge) && hasGroup("tts");
}

// Every voice the shell can speak with: the system's, then the installed offline ones.
export async function listVoices() {
  const voices = [];
  const system = await bridge.tts.voices().catch(() => []);
  for (const v of Array.isArray(system) ? system : []) {
    if (v && typeof v.id === "string") voices.push({ key: `system:${v.id}`, kind: "system", id: v.id, name: String(v.name ?? v.id), lang: String(v.lang ?? "") });
  }
  const piper = globalThis.__KIV_MAC_PIPER;
  if (piper?.exe && piper?.dir) {
    const models = await bridge.piperModels(piper.dir).catch(() => []);
    for (const m of Array.isArray(models) ? models : []) {
      if (m && typeof m.id === "string") voices.push({ key: `piper:${m.id}`, kind: "piper", id: m.id, name: `${m.name ?? m.id}`, exe: piper.exe });
    }
  }
  for (const family of SHERPA_FAMILIES) {
    const global = globalThis[family.global];
    if (global?.exe && global?.dir) voices.push({ key: `sherpa:${family.engine}`, kind: "sherpa", family, name: `${family.label}（AI · 离线）` });
  }
  return voices;
}

function decodeWav(base64) {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return new Blob([bytes], { type: "audio/wav" });
}

// The sentences of a document from `from` (the Range of the page in view) on, each with its Range.
export function sentencesOf(doc, from) {
  const blocks = [...doc.body.querySelectorAll(BLOCKS)].filter((b) => !b.querySelector(BLOCKS));
  let first = 0;
  if (from) {
    const at = blocks.findIndex((b) => b.contains(from.startContainer) || from.comparePoint(b, 0) >= 0);
    first = at < 0 ? blocks.length : at;
  }
  const out = [];
  for (const block of blocks.slice(first)) {
    const nodes = [];
    const walker = doc.createTreeWalker(block, NodeFilter.SHOW_TEXT);
    let text = "";
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      nodes.push({ node: n, start: text.length });
      text += n.data;
    }
    const locate = (offset) => {
      let i = nodes.length - 1;
      while (i > 0 && nodes[i].start > offset) i -= 1;
      return [nodes[i].node, Math.min(offset - nodes[i].start, nodes[i].node.length)];
    };
    for (const s of splitSentences(text)) {
      const range = doc.createRange();
      range.setStart(...locate(s.start));
      range.setEnd(...locate(s.end));
      // A block that began on an earlier page is read from the page in view.
      if (from && from.comparePoint(range.endContainer, range.endOffset) < 0) continue;
      out.push({ text: s.text, range });
    }
  }
  return out;
}

export class ReadAloud {
  #reader;
  #onState;
  #queue = [];
  #current = null;
  #utterance = 0;
  #audio = null;
  #session = 0;
  #sectionIndex = -1;
  voice = null;
  rate = 1;

  constructor({ reader, onState }) {
    this.#reader = reader;
    this.#onState = onState;
    onNative("onTtsDone", (id) => {
      if (this.#current && id === this.#current.utteranceId) this.#advance(this.#session);
    });
  }

  get playing() {
    return this.#current !== null || this.#queue.length > 0;
  }

  async start() {
    this.stop();
    const session = ++this.#session;
    const view = this.#reader.view;
    const contents = view?.renderer?.getContents?.()[0];
    if (!contents?.doc) return;
    this.#queue = sentencesOf(contents.doc, view.lastLocation?.range ?? null);
    this.#sectionIndex = contents.index;
    this.#onState(true);
    jlog(`tts: start ${this.#queue.length} sentences`);
    await this.#speakNext(session);
  }

  stop() {
    const wasPlaying = this.playing;
    this.#session += 1;
    this.#queue = [];
    this.#clearHighlight();
    this.#current = null;
    if (this.#audio) {
      this.#audio.pause();
      URL.revokeObjectURL(this.#audio.src);
      this.#audio = null;
    }
    if (wasPlaying) {
      bridge?.tts.stop();
      jlog("tts: stopped");
      this.#onState(false);
    }
  }

  async #advance(session) {
    if (session !== this.#session) return;
    this.#clearHighlight();
    this.#current = null;
    await this.#speakNext(session);
  }

  async #speakNext(session) {
    if (session !== this.#session) return;
    if (!this.#queue.length && !(await this.#nextSection(session))) {
      jlog("tts: finished");
      this.#onState(false);
      return;
    }
    const sentence = this.#queue.shift();
    this.#utterance += 1;
    this.#current = { ...sentence, utteranceId: `read-${this.#utterance}` };
    this.#highlight(sentence.range);
    await this.#reader.view?.renderer?.scrollToAnchor?.(sentence.range);
    jlog(`tts: sentence ${this.#current.utteranceId} ${sentence.text}`);
    try {
      await this.#say(sentence.text, this.#current.utteranceId, session);
    } catch (e) {
      jlog(`tts: failed ${e?.message ?? e}`);
      if (session === this.#session) {
        this.stop();
        this.#onState(false, `朗读失败：${e?.message ?? e}`);
      }
    }
  }

  // Resolves when the utterance has been handed over; its end arrives later (onTtsDone or the
  // audio's end) and moves on.
  async #say(text, utteranceId, session) {
    const voice = this.voice;
    if (!voice || voice.kind === "system") {
      await bridge.tts.speak(text, voice?.id ?? "", this.rate, 1, 1, utteranceId);
      return;
    }
    const base64 = voice.kind === "piper"
      ? await bridge.tts.synth(text, voice.id, voice.exe, 1 / this.rate)
      : await voice.family.synth(text, 0, this.rate);
    if (session !== this.#session) return;
    const audio = new Audio(URL.createObjectURL(decodeWav(String(base64))));
    this.#audio = audio;
    audio.addEventListener("ended", () => {
      URL.revokeObjectURL(audio.src);
      if (this.#audio === audio) this.#audio = null;
      this.#advance(session);
    }, { once: true });
    await audio.play();
  }

  // Moves the view to the next section and queues its sentences; false at the end of the book.
  async #nextSection(session) {
    const view = this.#reader.view;
    const sections = view?.book?.sections ?? [];
    let index = this.#sectionIndex + 1;
    while (index < sections.length && sections[index].linear === "no") index += 1;
    if (index >= sections.length) return false;
    await view.renderer.goTo({ index });
    if (session !== this.#session) return false;
    const contents = view.renderer.getContents().find((c) => c.index === index);
    if (!contents?.doc) return false;
    this.#sectionIndex = index;
    this.#queue = sentencesOf(contents.doc, null);
    return this.#queue.length > 0 || this.#nextSection(session);
  }

  #highlight(range) {
    const win = range.startContainer.ownerDocument.defaultView;
    if (win?.CSS?.highlights && win.Highlight) win.CSS.highlights.set(HIGHLIGHT, new win.Highlight(range));
  }

  #clearHighlight() {
    const doc = this.#current?.range?.startContainer?.ownerDocument;
    doc?.defaultView?.CSS?.highlights?.delete(HIGHLIGHT);
  }
}

export const HIGHLIGHT_STYLE = `::highlight(${HIGHLIGHT}) { background-color: rgb(255 200 60 / 0.45); color: inherit; }`;

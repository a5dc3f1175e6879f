// 问书: questions about the open book answered by the local chat model from the book's own
// passages, with citations that go to their place in the book; the selection explained,
// summarised or translated; a chapter summarised. The book's text goes only to the model
// servers the shell runs on this machine. Loaded when first used.
import { button, el, jlog } from "../shared.js";
import { StartError, modelsOffered, serverFor, embed, streamChat } from "./ask_model.js";
import { ANSWER_TOKENS, QUERY_INSTRUCTION, chapterMessages, citationPieces, questionMessages, selectionMessages, withinBudget } from "./ask_prompt.js";
import { getIndex, readPassage, sectionPassages } from "./ask_store.js";
import { indexBook, sectionText } from "./ask_indexer.js";
import { splitPassages } from "./passages.js";

const $ = (id) => document.getElementById(id);
// The book being indexed, so that indexing goes on when it is opened again after a restart.
export const INDEXING_KEY = "ask.indexing";
// Passages put to the model with a question, at most.
const NEAREST = 6;

let worker = null;
let asked = 0;
const waiting = new Map();
function nearestPassages(bookId, done, query) {
  if (!worker) {
    worker = new Worker(new URL("./ask_worker.js", import.meta.url), { type: "module" });
    worker.onmessage = ({ data }) => {
      const settle = waiting.get(data.id);
      waiting.delete(data.id);
      if (data.error) settle?.reject(new Error(data.error));
      else settle?.resolve(data);
    };
    worker.onerror = (e) => {
      for (const settle of waiting.values()) settle.reject(new Error(e.message || "检索出错"));
      waiting.clear();
    };
  }
  const id = ++asked;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, bookId, done, query, k: NEAREST });
  });
}

export class AskView {
  #reader;
  #openPacks;
  #onOpen;
  #indexing = null;
  #answering = null;
  #state = null;

  // reader: the ReaderView; openPacks(): shows the packs on the settings page; onOpen(): the
  // panel opens (the other side panels close).
  constructor({ reader, openPacks, onOpen }) {
    this.#reader = reader;
    this.#openPacks = openPacks;
    this.#onOpen = onOpen;
    $("ask-close").addEventListener("click", () => this.close());
    $("ask-form").addEventListener("submit", (e) => {
      e.preventDefault();
      this.ask($("ask-input").value);
    });
    $("ask-input").addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.shiftKey && !e.isComposing) {
        e.preventDefault();
        this.ask($("ask-input").value);
      }
    });
    $("ask-chapter").addEventListener("click", () => this.summariseChapter());
    $("ask-index-cancel").addEventListener("click", () => this.#indexing?.abort("cancel"));
  }

  get isOpen() {
    return !$("ask-panel").hidden;
  }

  async open() {
    this.#onOpen?.();
    $("ask-panel").hidden = false;
    await this.#showState();
    if (!$("ask-form").hidden) $("ask-input").focus();
    jlog("ask: opened");
  }

  close() {
    $("ask-panel").hidden = true;
    this.#reader.view?.focus();
  }

  toggle() {
    return this.isOpen ? this.close() : this.open();
  }

  // The reader opened another book or closed this one: its indexing stops (and goes on when it
  // is opened again), its answers go.
  reset() {
    this.#indexing?.abort("closed");
    this.#indexing = null;
    this.#answering?.abort();
    this.#state = null;
    $("ask-output").replaceChildren();
    if (this.isOpen) this.close();
  }

  // The book was being indexed when the app last closed.
  resume() {
    jlog("ask: resuming the index");
    this.buildIndex();
  }

  // What the panel offers for the book: what to install, the index to build, its progress, or
  // the question box.
  async #showState() {
    const record = this.#reader.record;
    const offered = modelsOffered();
    const setup = $("ask-setup");
    setup.replaceChildren();
    $("ask-form").hidden = !offered.chat;
    $("ask-input").disabled = !offered.embed;
    $("ask-submit").disabled = !offered.embed;
    if (!offered.pack) {
      setup.append(el("p", { className: "ask-message", textContent: "问书要用本机的 AI 模型：请先安装「AI 模型包」（Qwen 对话模型、BGE 向量模型和 llama-server，全部在本机运行，书的内容不会发送到别处）。装好后重新打开岚卷。" }),
        el("div", { className: "settings-actions" }, button("去安装 AI 模型包", () => this.#openPacks())));
      jlog("ask: no model pack");
      return;
    }
    if (!offered.chat) {
      setup.append(el("p", { className: "ask-message", textContent: "AI 模型包里没有对话模型（Qwen）：回答问题和解释文字都要用它。请在扩展资源里重新安装完整的 AI 模型包。" }),
        el("div", { className: "settings-actions" }, button("去安装 AI 模型包", () => this.#openPacks())));
      jlog("ask: no chat model");
      return;
    }
    if (!offered.embed) {
      setup.append(el("p", { className: "ask-message", textContent: "AI 模型包里没有向量模型（BGE）：给书建索引、回答关于整本书的问题都要用它。解释、概括和翻译选中的文字仍然可以用。" }),
        el("div", { className: "settings-actions" }, button("去安装 AI 模型包", () => this.#openPacks())));
      jlog("ask: no embedding model");
      return;
    }
    if (!record) return;
    this.#state = (await getIndex(record.id).catch(() => null)) ?? null;
    this.#showIndex();
    this.#readAhead(record.id);
  }

  // The worker reads the index in while the question is being typed.
  #readAhead(bookId) {
    if (!this.#state?.done) return;
    nearestPassages(bookId, this.#state.done, null).then((r) => jlog(`ask: ${r.count} vectors read in ${Math.round(r.loadMs)} ms`), () => {});
  }

  #showIndex(error = null) {
    const state = this.#state;
    const setup = $("ask-setup");
    const running = Boolean(this.#indexing);
    $("ask-index").hidden = !running;
    const lines = [];
    if (error) {
      lines.push(el("p", { className: "ask-error-lead", textContent: error.start ? "模型没有启动：" : "建立索引时出错：" }),
        el("p", { className: "ask-error", textContent: error.message }));
    }
    if (!running) {
      if (!state) {
        lines.push(el("p", { className: "ask-message", textContent: "先给这本书建立索引，才能就整本书提问。建立索引时，书的文字只交给本机的向量模型处理。" }),
          el("div", { className: "settings-actions" }, button("建立索引", () => this.buildIndex(), { id: "ask-index-start" })));
      } else if (state.status !== "done") {
        lines.push(el("p", { className: "ask-message", textContent: `索引已完成 ${state.done} / ${state.total} 段${state.done ? "，回答只参考已完成的部分" : ""}。` }),
          el("div", { className: "settings-actions" }, button("继续建立索引", () => this.buildIndex(), { id: "ask-index-start" })));
      } else if (!state.total) {
        lines.push(el("p", { className: "ask-message", textContent: "这本书里没有找到文字（也许是图片或扫描的页面），无法就它提问。" }));
      } else {
        lines.push(el("p", { className: "hint", textContent: `已为全书 ${state.total} 段建立索引。` }));
      }
    }
    setup.replaceChildren(...lines);
  }

  async buildIndex() {
    const view = this.#reader.view;
    const record = this.#reader.record;
    if (!view || !record || this.#indexing) return;
    const run = new AbortController();
    this.#indexing = run;
    localStorage.setItem(INDEXING_KEY, record.id);
    this.#showIndex();
    const progress = $("ask-index-progress");
    const label = $("ask-index-text");
    progress.removeAttribute("value");
    label.textContent = "正在启动向量模型…";
    let error = null;
    try {
      this.#state = await indexBook({
        view, bookId: record.id, signal: run.signal,
        onProgress: ({ phase, done, total }) => {
          progress.max = total || 1;
          progress.value = done;
          label.textContent = phase === "reading" ? `正在读取全书：第 ${done + 1} / ${total} 部分` : `已处理 ${done} / ${total} 段`;
        },
      });
    } catch (e) {
      error = { message: e?.message ?? String(e), start: e instanceof StartError };
      jlog(`ask: indexing failed ${error.message}`);
      this.#state = (await getIndex(record.id).catch(() => null)) ?? this.#state;
    }
    if (this.#indexing !== run) return;
    this.#indexing = null;
    // The mark stays when the book was closed, and when the server went away in the middle (as
    // it does when the app quits), so that indexing goes on when the book is opened again; a
    // model that does not start is not tried again by itself.
    if (run.signal.reason !== "closed" && (!error || error.start)) localStorage.removeItem(INDEXING_KEY);
    this.#showIndex(error);
    this.#readAhead(record.id);
  }

  // The answer box: a heading, the text as it is written, the passages it draws on.
  #output(title) {
    const text = el("div", { className: "ask-answer" });
    const sources = el("ol", { className: "ask-sources" });
    const note = el("p", { className: "hint" });
    $("ask-output").replaceChildren(el("h3", { textContent: title }), text, note, sources);
    return { text, sources, note };
  }

  async #stream(server, messages, into, { cites = 0, onCite = null, run }) {
    let answer = "";
    let firstAt = null;
    let chunks = 0;
    const draw = () => {
      into.replaceChildren(...citationPieces(answer, cites).map((piece) => ("cite" in piece
        ? button(`[${piece.cite}]`, () => onCite(piece.cite), { className: "ask-cite", title: "到书中这一处" })
        : document.createTextNode(piece.text))));
    };
    for await (const piece of streamChat(server, messages, { signal: run.signal, maxTokens: ANSWER_TOKENS })) {
      if (firstAt === null) firstAt = performance.now();
      chunks += 1;
      answer += piece;
      draw();
    }
    if (!answer) into.textContent = "（模型没有回答）";
    return { answer, firstAt: firstAt ?? performance.now(), chunks };
  }

  #startRun() {
    this.#answering?.abort();
    const run = new AbortController();
    this.#answering = run;
    return run;
  }

  #showFailure(into, e) {
    const start = e instanceof StartError;
    into.replaceChildren(el("p", { className: "ask-error-lead", textContent: start ? "模型没有启动：" : "没有得到回答：" }),
      el("p", { className: "ask-error", textContent: e?.message ?? String(e) }));
    jlog(`ask: failed ${e?.message ?? e}`);
  }

  async ask(question) {
    const query = String(question ?? "").trim();
    const record = this.#reader.record;
    if (!query || !record) return;
    const run = this.#startRun();
    const started = performance.now();
    const out = this.#output(`问：${query}`);
    out.text.textContent = "正在查找书中相关的段落…";
    jlog(`ask: question ${query}`);
    try {
      const state = (await getIndex(record.id)) ?? null;
      if (!state?.done) {
        out.text.textContent = state && !state.total ? "这本书里没有找到文字，无法就它提问。" : "这本书还没有建立索引。请先点“建立索引”。";
        return;
      }
      let modelMs = 0;
      const timed = async (work) => {
        const at = performance.now();
        try {
          return await work();
        } finally {
          modelMs += performance.now() - at;
        }
      };
      const embedServer = await serverFor("embed", state.model);
      const [vector] = await timed(() => embed(embedServer, [QUERY_INSTRUCTION + query], run.signal));
      const found = await nearestPassages(record.id, state.done, vector);
      const passages = withinBudget((await Promise.all(found.nearest.map(({ n }) => readPassage(record.id, n)))).filter(Boolean));
      if (run.signal.aborted) return;
      jlog(`ask: nearest ${passages.map((p) => `${p.n}@${p.section}`).join(" ")} of ${found.count} in ${found.searchMs.toFixed(1)} ms, table ${found.bytes} bytes`);
      if (state.status !== "done") out.note.textContent = `索引只完成了 ${state.done} / ${state.total} 段，回答只参考已完成的部分。`;
      out.sources.replaceChildren(...passages.map((p, k) => el("li", {},
        button(`[${k + 1}] ${p.chapter || `第 ${p.section + 1} 部分`}`, () => this.#goTo(p, k + 1), { className: "ask-source" }),
        el("span", { className: "ask-excerpt", textContent: p.text.length > 60 ? `${p.text.slice(0, 60)}…` : p.text }))));
      const chatServer = await serverFor("chat");
      out.text.textContent = "…";
      const sentAt = performance.now();
      const result = await this.#stream(chatServer, questionMessages(query, passages), out.text, {
        cites: passages.length, onCite: (n) => this.#goTo(passages[n - 1], n), run,
      });
      modelMs += result.firstAt - sentAt;
      const total = result.firstAt - started;
      jlog(`ask: first token after ${Math.round(total)} ms (models ${Math.round(modelMs)} ms, own ${Math.round(total - modelMs)} ms)`);
      const cited = new Set(citationPieces(result.answer, passages.length).filter((p) => "cite" in p).map((p) => p.cite));
      out.sources.querySelectorAll("li").forEach((li, k) => li.classList.toggle("cited", cited.has(k + 1)));
      jlog(`ask: answered ${result.answer.length} chars in ${result.chunks} chunks citing ${[...cited].join(",") || "none"}`);
    } catch (e) {
      if (!run.signal.aborted) this.#showFailure(out.text, e);
    }
  }

  async #goTo(passage, n) {
    if (!passage) return;
    await this.#reader.jumpTo(passage.cfi, { select: true });
    jlog(`ask: went to citation ${n} section=${passage.section} ${passage.chapter}`);
  }

  // Explain, summarise or translate the selected text.
  async selection(action, text, context) {
    // The panel says what is missing, if anything, before the answer.
    await this.open();
    if (!modelsOffered().chat) return;
    const { title, messages } = selectionMessages(action, text, context);
    const run = this.#startRun();
    const out = this.#output(`${title}：${text.length > 40 ? `${text.slice(0, 40)}…` : text}`);
    out.text.textContent = "…";
    jlog(`ask: ${action} ${text.slice(0, 40)}`);
    try {
      const server = await serverFor("chat");
      const result = await this.#stream(server, messages, out.text, { run });
      jlog(`ask: ${action} answered ${result.answer.length} chars in ${result.chunks} chunks`);
    } catch (e) {
      if (!run.signal.aborted) this.#showFailure(out.text, e);
    }
  }

  // The chapter on screen summarised from its passages: those of the index when it has them,
  // else the section read now.
  async summariseChapter() {
    const view = this.#reader.view;
    const record = this.#reader.record;
    const index = this.#reader.location?.section?.current ?? view?.renderer?.getContents?.()[0]?.index;
    if (!view || !record || !Number.isInteger(index)) return;
    const chapter = this.#reader.location?.tocItem?.label?.trim() ?? "";
    const run = this.#startRun();
    const out = this.#output(`本章概要${chapter ? `：${chapter}` : ""}`);
    out.text.textContent = "…";
    try {
      const state = await getIndex(record.id);
      let passages = state ? (await sectionPassages(record.id, index, state.total)) : [];
      if (!passages.length) {
        const doc = await view.book.sections[index].createDocument();
        const { whole, blocks } = sectionText(doc);
        passages = splitPassages(whole, blocks);
      }
      if (!passages.length) {
        out.text.textContent = "这一章没有文字。";
        return;
      }
      const { messages, used, total } = chapterMessages(chapter, passages);
      if (used < total) out.note.textContent = `本章较长，概要根据均匀选出的 ${used} / ${total} 段写成。`;
      jlog(`ask: summarising section ${index} from ${used}/${total} passages`);
      const server = await serverFor("chat");
      const result = await this.#stream(server, messages, out.text, { run });
      jlog(`ask: chapter summary ${result.answer.length} chars in ${result.chunks} chunks`);
    } catch (e) {
      if (!run.signal.aborted) this.#showFailure(out.text, e);
    }
  }
}

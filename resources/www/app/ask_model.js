// The local models the reader asks about a book: the shell starts them (__KIV_LLM.start, which
// also tells its idle unload they are in use) and the page speaks the OpenAI-style API at the
// address it hands back, on 127.0.0.1 only. Each use asks the shell again, so a server unloaded
// while idle, or moved to another port, is found anew, and none is kept running by the page.
import { EventStream, readEvent } from "./ask_stream.js";
import { unit } from "./ask_vectors.js";

// The models in the order they are preferred, when none of the kind is running already.
const CHAT_PREFERRED = ["qwen1_5-1_8b", "qwen1_5-0_5b"];
const EMBED_PREFERRED = ["bge-base-zh", "bge-small-zh"];

const llm = () => globalThis.__KIV_LLM ?? null;

// What the shell offers: { pack } false without the AI model pack; chat and embed tell whether
// a model of each kind is installed.
export function modelsOffered() {
  const models = llm()?.models ?? [];
  return {
    pack: Boolean(llm()),
    chat: models.some((m) => m.kind === "chat"),
    embed: Boolean(llm()?.embedAvailable) && models.some((m) => m.kind === "embed"),
  };
}

function pick(kind, wanted) {
  const installed = (llm()?.models ?? []).filter((m) => m.kind === kind).map((m) => m.id);
  const preferred = kind === "chat" ? CHAT_PREFERRED : EMBED_PREFERRED;
  return [wanted, ...preferred].find((id) => id && installed.includes(id)) ?? installed[0] ?? "";
}

// A failure the shell reported while starting a model: its text is shown as it comes.
export class StartError extends Error {}

// The server of a kind ("chat" or "embed"), started if it does not run: { base, model, port,
// kind, ms }. wanted: a model id to use if installed (an index keeps the model it began with).
export async function serverFor(kind, wanted = "") {
  const shell = llm();
  if (!shell) throw new StartError("没有安装 AI 模型包");
  let model = pick(kind, wanted);
  if (kind === "chat" && !wanted) {
    // The chat model already running is used rather than unloaded for another.
    const status = await shell.status().catch(() => null);
    if (status?.chat?.running && status.chat.model) model = status.chat.model;
  }
  const started = performance.now();
  let server;
  try {
    server = await shell.start(model);
  } catch (e) {
    throw new StartError(e?.message ?? String(e));
  }
  if (server?.kind !== kind || !/^http:\/\/127\.0\.0\.1:\d+\/v1$/.test(String(server?.base))) {
    throw new StartError(`本地模型服务的回答不对：${JSON.stringify(server)}`);
  }
  return { ...server, ms: performance.now() - started };
}

async function failure(answer) {
  const text = await answer.text().catch(() => "");
  let message = text.trim();
  try {
    message = JSON.parse(text)?.error?.message ?? message;
  } catch {
    // Not JSON: the text as it came.
  }
  return new Error(`本地模型服务出错（${answer.status}）：${message.slice(0, 300)}`);
}

// Vectors (unit length) of the texts, in their order.
export async function embed(server, texts, signal) {
  const answer = await fetch(`${server.base}/embeddings`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ model: server.model, input: texts }),
    signal,
  });
  if (!answer.ok) throw await failure(answer);
  const data = (await answer.json())?.data;
  if (!Array.isArray(data) || data.length !== texts.length) throw new Error("本地模型服务的回答不对：向量的个数不符");
  const vectors = new Array(texts.length);
  for (const item of data) {
    const at = Number(item?.index);
    if (!(at >= 0 && at < texts.length) || !Array.isArray(item.embedding)) throw new Error("本地模型服务的回答不对：没有向量");
    vectors[at] = unit(item.embedding);
  }
  return vectors;
}

// The chat answer as it is written: yields each new piece of text. The first piece's arrival
// is the model's first token.
export async function* streamChat(server, messages, { signal, maxTokens = 700 } = {}) {
  const answer = await fetch(`${server.base}/chat/completions`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ model: server.model, messages, stream: true, max_tokens: maxTokens, temperature: 0.3 }),
    signal,
  });
  if (!answer.ok) throw await failure(answer);
  const reader = answer.body.getReader();
  const decoder = new TextDecoder();
  const events = new EventStream();
  try {
    for (;;) {
      const { value, done } = await reader.read();
      const text = done ? decoder.decode() : decoder.decode(value, { stream: true });
      for (const data of events.push(text)) {
        const event = readEvent(data);
        if (event.error) throw new Error(`本地模型服务出错：${event.error}`);
        if (event.done) return;
        if (event.text) yield event.text;
      }
      if (done) return;
    }
  } finally {
    reader.cancel().catch(() => {});
  }
}

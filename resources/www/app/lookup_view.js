// The look-up pop-over: the selected word or phrase in the dictionaries and encyclopedias, read
// through the shell's fetch proxy, and the local chat model's explanation when one runs.
import { el, jlog } from "../shared.js";
import { proxied } from "./catalog.js";
import { explainPrompt, lookupRequests, lookupSummary, lookupTerm, parseExtract } from "./lookup_sources.js";

const $ = (id) => document.getElementById(id);
export const MIRROR_KEY = "reader.lookupMirror";

async function ask(url) {
  const proxy = globalThis.__KIV_NET?.proxy;
  if (!proxy) return { unreachable: true };
  try {
    const answer = await fetch(proxied(proxy, url));
    // The proxy's own 502 means the site was not reached; a site's answer comes as it is.
    if (answer.status === 502) return { unreachable: true, error: (await answer.text()).trim() };
    if (!answer.ok) return { error: `${answer.status}` };
    return { entry: parseExtract(await answer.json()) };
  } catch (e) {
    return { unreachable: true, error: e?.message ?? String(e) };
  }
}

export class LookupView {
  #run = 0;

  constructor() {
    $("lookup-close").addEventListener("click", () => this.close());
  }

  get isOpen() {
    return !$("lookup-panel").hidden;
  }

  close() {
    this.#run += 1;
    $("lookup-panel").hidden = true;
  }

  // term: the selected text; context: the sentence around it, for the model.
  async show(selected, context = "") {
    const term = lookupTerm(selected);
    if (!term) return;
    const run = ++this.#run;
    $("lookup-term").textContent = term;
    // The dictionaries first, the model's explanation after them, whichever answers first.
    const entries = el("div", {}, el("p", { className: "hint", textContent: "正在查询…" }));
    const explained = el("div");
    $("lookup-body").replaceChildren(entries, explained);
    $("lookup-panel").hidden = false;
    const model = this.#explain(term, context, run, explained);
    const requests = lookupRequests(term, localStorage.getItem(MIRROR_KEY) ?? "");
    const outcomes = await Promise.all(requests.map(async ({ source, url }) => ({ source, ...(await ask(url)) })));
    if (run !== this.#run) return;
    entries.replaceChildren();
    for (const { source, entry } of outcomes) {
      if (!entry) continue;
      entries.append(el("section", { className: "lookup-entry" },
        el("h4", { textContent: `${source.label} · ${entry.title}` }),
        el("p", { textContent: entry.text })));
    }
    const summary = lookupSummary(term, outcomes);
    if (summary) entries.prepend(el("p", { className: "lookup-message", textContent: summary }));
    jlog(`lookup: ${term} ${outcomes.map((o) => `${o.source.id}=${o.entry ? "found" : o.unreachable ? "offline" : "none"}`).join(" ")}`);
    await model;
  }

  // The running chat model, asked beside the dictionaries; nothing when none runs.
  async #explain(term, context, run, into) {
    const llm = globalThis.__KIV_LLM;
    if (!llm) return;
    const status = await llm.status().catch(() => null);
    const chat = status?.chat;
    if (!chat?.running || !chat.base || run !== this.#run) return;
    const answer = el("p", { textContent: "…" });
    into.append(el("section", { className: "lookup-entry lookup-model" },
      el("h4", { textContent: `本地模型解释 · ${chat.model}` }), answer));
    try {
      const reply = await fetch(`${chat.base}/chat/completions`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ model: chat.model, max_tokens: 300, messages: [{ role: "user", content: explainPrompt(term, context) }] }),
      });
      const data = await reply.json();
      answer.textContent = String(data?.choices?.[0]?.message?.content ?? `（没有回答：${reply.status}）`).trim();
    } catch (e) {
      answer.textContent = `模型没有回答：${e?.message ?? e}`;
    }
    jlog(`lookup: model explained ${term}`);
  }
}

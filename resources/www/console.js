// The sample kernel's console: shows what the shell injected and exercises the bridge. Every
// finding also goes to the shell's log through "jlog", where the end-to-end tests read it.
import { bridge, caps, logger, onNative } from "./shared.js";

const jlog = logger("console");

function show(id, value) {
  document.getElementById(id).textContent = typeof value === "string" ? value : JSON.stringify(value, null, 2);
}
function check(line) {
  document.getElementById("checks").textContent += line + "\n";
  jlog(line);
}
function waitFor(pred, ms) {
  return new Promise((resolve) => {
    const start = Date.now();
    (function poll() {
      if (pred() || Date.now() - start > ms) resolve(pred());
      else setTimeout(poll, 20);
    })();
  });
}
// Sent raw, past NativeBridge, to see what the shell answers a page that posts by itself.
function postRaw(id, method) {
  window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ id, method, args: {} }));
}

function showInjected() {
  show("caps", caps);
  jlog("caps " + JSON.stringify(caps));
  const engines = {
    platform: bridge.platform,
    version: window.__KIV_APP_VERSION || null,
    net: window.__KIV_NET || null,
    piper: window.__KIV_MAC_PIPER || null,
    melo: window.__KIV_MAC_MELO || null,
    aishell: window.__KIV_MAC_AISHELL || null,
    matcha: window.__KIV_MAC_MATCHA || null,
    fanchen: window.__KIV_MAC_FANCHEN || null,
    zipvoice: window.__KIV_MAC_ZIPVOICE || null,
  };
  show("engines", engines);
  jlog("engines " + JSON.stringify(engines));
  const llm = window.__KIV_LLM;
  jlog("llm global " + (llm ? JSON.stringify({ models: llm.models, embedAvailable: llm.embedAvailable }) : "absent"));
}

// The checks, in order; what they found is on the page and in the log.
async function runChecks() {
  // Watch every reply the shell evaluates, to see replies to raw posts and to prove that
  // notify-style messages get none.
  const finishes = [];
  const pageFinish = window.__kivFinish;
  window.__kivFinish = (id, ok, value) => {
    finishes.push({ id, ok, value });
    return pageFinish(id, ok, value);
  };
  const finished = (id) => finishes.find((f) => f.id === id);
  onNative("onTtsDone", (id) => check("event onTtsDone " + id));

  const assets = window.__KIV_ASSETS;
  const tricky = 'say "hi"\\n\nline2 \\ end\t"';
  try {
    const listing = await assets.list();
    show("packs", listing);
    check("reply assetsList ok packs=" + listing.packs.map((p) => p.id).join(","));

    // The status call is sent raw so the console works whether or not __KIV_LLM is offered.
    postRaw("console-status", "llmStatus");
    await waitFor(() => finished("console-status"), 5000);
    const status = finished("console-status");
    show("llm", status ? status.value : "no answer");
    check("reply llmStatus " + (status && status.ok ? "ok running=" + status.value.running + " available=" + status.value.available : "missing"));

    postRaw("console-unknown", "noSuchMethod");
    await waitFor(() => finished("console-unknown"), 5000);
    const unknown = finished("console-unknown");
    check("reply unknown " + (unknown ? (unknown.ok ? "ok" : "not-ok " + unknown.value) : "missing"));

    // Replies to the page script's own calls ("r" ids) may land meanwhile, from the panels
    // loading beside the console; only a reply with any other id could answer the notify.
    const stray = () => finishes.filter((f) => !/^r\d+$/.test(f.id)).length;
    const before = stray();
    assets.setUrl("voice", tricky);
    await new Promise((resolve) => setTimeout(resolve, 300));
    check("notify replies=" + (stray() - before));

    const voice = (await assets.list()).packs.find((p) => p.id === "voice");
    check("roundtrip " + (voice && voice.url === tricky ? "same" : "changed " + JSON.stringify(voice && voice.url)));
    assets.setUrl("voice", "");
    check("ready");
  } catch (e) {
    check("error " + (e && e.message));
  }
}

if (bridge) showInjected();
else show("caps", "未注入 NativeBridge（不在岚卷中运行）");

// The checks count every reply while they run: panels that call the bridge at length start
// once they are done.
export const checksDone = bridge ? runChecks() : Promise.resolve();

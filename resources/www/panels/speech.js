// The sample kernel's speech panel: system voices with their end events, offline synthesis with
// playback, and the voice check. It builds its own card, so console.html only links it.
import { bridge, button, el, logger, onNative } from "../shared.js";

const jlog = logger("speech");

function buildPanel(tts) {
  const voices = el("select", { id: "speech-voices" });
  const text = el("textarea", { id: "speech-text", rows: 3, cols: 60, value: "你好，这是岚卷的朗读测试。第二句话在这里。" });
  const events = el("pre", { id: "speech-events" });
  const check = el("pre", { id: "speech-check" }, "…");
  const player = el("audio", { id: "speech-audio", controls: true });
  const engine = el("select", { id: "speech-engine" },
    ...["melo", "aishell", "matcha", "fanchen", "piper"].map((e) => el("option", { value: e }, e)));
  let counter = 0;

  function show(line) {
    events.textContent = line + "\n" + events.textContent;
    jlog(line);
  }
  function speak() {
    counter += 1;
    const id = "utt-" + counter;
    show("speak " + id);
    tts.speak(text.value, voices.value, 1, 1, 1, id).then(
      () => show("queued " + id),
      (e) => show("speak failed " + id + ": " + e.message));
  }
  function synthesize() {
    const started = Date.now();
    const chosen = engine.value;
    const request = chosen === "piper"
      ? tts.synth(text.value, "zh_CN-huayan-medium", "", 1, "")
      : tts["synth" + chosen.charAt(0).toUpperCase() + chosen.slice(1)](text.value, 0, 1);
    request.then((base64) => {
      player.src = "data:audio/wav;base64," + base64;
      player.play().catch(() => {});
      show("synth " + chosen + " ok " + base64.length + " chars in " + (Date.now() - started) + " ms");
    }, (e) => show("synth " + chosen + " failed: " + e.message));
  }

  onNative("onTtsDone", (id) => show("done " + id));

  document.body.append(el("section", { className: "card", id: "speech" },
    el("h2", {}, "朗读 · 系统语音与离线合成"),
    el("p", {}, "语音：", voices),
    text,
    el("p", {},
      button("朗读", speak), button("暂停", () => { tts.pause(); show("pause"); }),
      button("继续", () => { tts.resume(); show("resume"); }),
      button("停止", () => { tts.stop(); show("stop"); })),
    el("p", {}, "离线引擎：", engine, button("合成并播放", synthesize), player),
    el("h2", {}, "语音检查 tts.check()"), check,
    el("h2", {}, "事件"), events));

  tts.voices().then((list) => {
    voices.append(...list.map((v) => el("option", { value: v.id }, v.name)));
    show("voices " + list.length + (list.length ? " first " + list[0].lang : ""));
  }, (e) => show("voices failed: " + e.message));
  if (tts.check) {
    tts.check().then((r) => {
      check.textContent = (r.ok ? "✅ " : "⚠️ ") + r.reason + (r.modules.length ? "（模块：" + r.modules.join("，") + "）" : "");
      check.className = r.ok ? "ok" : "warn";
      show("check " + (r.ok ? "ok" : "missing") + " " + r.reason);
    });
  }
}

if (bridge) buildPanel(bridge.tts);

// Local models: the slots' status, starting a model, one line of chat with the running chat
// server over its OpenAI-style API, and stopping the servers.
import { el, logger } from "../shared.js";

const jlog = logger("models");

const card = document.createElement("section");
card.className = "card";
card.innerHTML =
  "<h2>模型面板 · llmStart / llmStop</h2>" +
  "<p class=\"models-row\"><select id=\"models-pick\"></select> " +
  "<button id=\"models-start\">启动</button> <button id=\"models-stop\">全部停止</button> " +
  "<button id=\"models-refresh\">刷新</button></p>" +
  "<pre id=\"models-status\">…</pre>" +
  "<p class=\"models-row\"><input id=\"models-prompt\" size=\"40\" value=\"你好，请用一句话介绍你自己。\"> " +
  "<button id=\"models-send\">发送</button></p>" +
  "<pre id=\"models-answer\"></pre>";
const statusCard = document.getElementById("llm");
const after = statusCard ? statusCard.closest("section") : null;
document.body.insertBefore(card, after ? after.nextSibling : null);

const $ = (id) => card.querySelector("#" + id);
const pick = $("models-pick"), statusText = $("models-status"), answer = $("models-answer");
const llm = window.__KIV_LLM;
let chatBase = "", chatModel = "";

function slotLine(name, slot) {
  return name + "：" + (slot.running ? "运行中 " + slot.model + " · " + slot.base : "未运行");
}
function refresh() {
  return llm.status().then((s) => {
    chatBase = s.chat.running ? s.chat.base : "";
    chatModel = s.chat.running ? s.chat.model : "";
    statusText.textContent = slotLine("对话", s.chat) + "\n" + slotLine("向量", s.embed);
    jlog("status chat=" + (s.chat.running ? s.chat.model + "@" + s.chat.port : "-") +
         " embed=" + (s.embed.running ? s.embed.model + "@" + s.embed.port : "-"));
  });
}
function start(event) {
  const button = event.currentTarget;
  button.disabled = true;
  statusText.textContent = "正在启动 " + pick.value + " …";
  llm.start(pick.value)
    .then((r) => {
      jlog("started " + r.kind + "/" + r.model + " port=" + r.port + " reused=" + r.reused);
      return refresh().then(() => {
        statusText.textContent += "\n" + (r.reused ? "已在运行，直接复用" : "已启动") + "（" + r.ms + " 毫秒）";
      });
    })
    .catch((e) => {
      statusText.textContent = "启动失败：" + e.message;
      jlog("start failed " + e.message);
    })
    .then(() => { button.disabled = false; });
}
function send() {
  const text = $("models-prompt").value;
  if (!chatBase) {
    answer.textContent = "先启动一个对话模型。";
    return;
  }
  answer.textContent = "…";
  fetch(chatBase + "/chat/completions", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ model: chatModel, messages: [{ role: "user", content: text }] }),
  })
    .then((res) => res.json().then((body) => ({ status: res.status, body })))
    .then((r) => {
      const content = r.body && r.body.choices && r.body.choices[0] ? r.body.choices[0].message.content : null;
      answer.textContent = content !== null ? content : "HTTP " + r.status + " " + JSON.stringify(r.body);
      jlog("chat " + r.status + " " + (content !== null ? content : JSON.stringify(r.body)));
    })
    .catch((e) => {
      answer.textContent = "请求失败：" + e;
      jlog("chat failed " + e);
    });
}

if (!llm) {
  statusText.textContent = "没有可用的本地模型（未安装 AI 模型包，页面没有 __KIV_LLM）。";
  card.querySelectorAll("button, select, input").forEach((control) => { control.disabled = true; });
} else {
  for (const m of llm.models) {
    pick.append(el("option", { value: m.id }, m.label + " · " + m.size + (m.kind === "embed" ? " · 向量" : " · 对话")));
  }
  $("models-refresh").addEventListener("click", refresh);
  $("models-start").addEventListener("click", start);
  $("models-stop").addEventListener("click", () => {
    llm.stop();
    jlog("stop sent");
    refresh();
  });
  $("models-send").addEventListener("click", send);
  refresh();
}

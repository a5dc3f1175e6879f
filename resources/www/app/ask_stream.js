// Server-sent events of a streamed chat answer, as the OpenAI-style API sends them: "data:"
// lines, events apart by a blank line, "[DONE]" at the end. Free of the page, so the kernel's
// unit tests run it in Node.

// Takes the answer's text as it arrives, in pieces cut anywhere, and hands back the data of each
// whole event.
export class EventStream {
  #pending = "";

  push(text) {
    this.#pending += text;
    const events = [];
    for (;;) {
      const match = /\r\n\r\n|\n\n|\r\r/.exec(this.#pending);
      if (!match) break;
      const block = this.#pending.slice(0, match.index);
      this.#pending = this.#pending.slice(match.index + match[0].length);
      const data = block.split(/\r\n|\n|\r/).filter((line) => line.startsWith("data:"))
        .map((line) => line.slice(5).replace(/^ /, "")).join("\n");
      if (data) events.push(data);
    }
    return events;
  }
}

// What one event adds: { text } for a piece of the answer (possibly empty), { done } at the end,
// { error } when the server reports one inside the stream.
export function readEvent(data) {
  if (data.trim() === "[DONE]") return { done: true, text: "" };
  let event;
  try {
    event = JSON.parse(data);
  } catch {
    return { text: "" };
  }
  if (event?.error) return { error: String(event.error.message ?? event.error) };
  const choice = event?.choices?.[0];
  return { text: typeof choice?.delta?.content === "string" ? choice.delta.content : "", finished: Boolean(choice?.finish_reason) };
}

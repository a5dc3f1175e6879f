// 100 page turns of the open book, run in the reader's page by the probe harness. MODE is
// replaced by "plain" or "animated". A turn is timed from next() to the end of the first frame
// that shows the page moved (the rendering update after a requestAnimationFrame callback), and,
// apart, to the moment the paginator takes the next turn: it holds every turn for a further
// 100 ms on purpose, so that figure is a rate limit, not what the reader waits to see. In the
// animated mode the first moved frame is the start of a 300 ms slide; its end is reported too.
(async () => {
  const mode = "MODE";
  const view = document.querySelector("foliate-view");
  const renderer = view.renderer;
  if (mode === "animated") renderer.setAttribute("animated", "");
  else renderer.removeAttribute("animated");
  const afterFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const moved = [], settled = [], free = [], crossing = [];
  let section = view.lastLocation?.section?.current;
  for (let i = 0; i < 100; i += 1) {
    const from = renderer.containerPosition;
    const doc = renderer.getContents()[0]?.doc;
    let relocated = null;
    view.addEventListener("relocate", (e) => { relocated = e.detail; }, { once: true });
    const start = performance.now();
    const turned = view.next();
    // A turn within a section moves the scroll position of the same document. A turn into the
    // next section replaces the document, whose empty frame's position moves before the section
    // is laid out (the screen shows a blank page area then): that page is shown once relocated.
    const movedInPlace = () => renderer.containerPosition !== from && renderer.getContents()[0]?.doc === doc;
    while (!movedInPlace() && !relocated) await afterFrame();
    await afterFrame();
    const shown = performance.now() - start;
    moved.push(shown);
    while (!relocated) await afterFrame();
    settled.push(performance.now() - start);
    if (relocated.section?.current !== section) crossing.push(shown);
    section = relocated.section?.current;
    await turned;
    free.push(performance.now() - start);
  }
  const figures = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    return sorted.length ? `${sorted[sorted.length >> 1].toFixed(1)} ${sorted[sorted.length - 1].toFixed(1)}` : "- -";
  };
  window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg:
    `turns ${mode} shown ${figures(moved)} settled ${figures(settled)} free ${figures(free)} ` +
    `crossing ${crossing.length} ${figures(crossing)}` } }));
})();

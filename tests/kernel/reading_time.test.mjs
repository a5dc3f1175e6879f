import { test } from "node:test";
import assert from "node:assert/strict";
import { servedModule } from "./www.mjs";
const { DEFAULT_SPEED, durationText, minutesLeft, nextSpeed, parseSpeed, whereText } = await servedModule("app/reading_time.js");

test("the reading speed learns from pages read, not from jumps, turns back or pages left open", () => {
  const cases = [
    ["a page read at twice the speed moves it a fifth of the way", { bytes: 3200, ms: 60000 }, DEFAULT_SPEED + 320],
    ["a page read at half the speed", { bytes: 800, ms: 60000 }, DEFAULT_SPEED - 160],
    ["a turn back", { bytes: -1600, ms: 30000 }, DEFAULT_SPEED],
    ["a page skipped in a second", { bytes: 1600, ms: 900 }, DEFAULT_SPEED],
    ["a page left open for ten minutes", { bytes: 1600, ms: 600000 }, DEFAULT_SPEED],
    ["a jump through the slider", { bytes: 500000, ms: 20000 }, DEFAULT_SPEED],
  ];
  for (const [name, page, want] of cases) assert.equal(nextSpeed(DEFAULT_SPEED, page), want, name);
  // Steady reading converges on the reader's own speed.
  let speed = DEFAULT_SPEED;
  for (let i = 0; i < 60; i += 1) speed = nextSpeed(speed, { bytes: 2000, ms: 30000 });
  assert.ok(Math.abs(speed - 4000) < 5, `${speed}`);
  assert.equal(parseSpeed("garbage"), DEFAULT_SPEED);
  assert.equal(parseSpeed("-3"), DEFAULT_SPEED);
  assert.equal(parseSpeed("2400"), 2400);
});

test("time left is the text left at the reader's speed, said in minutes and hours", () => {
  assert.equal(minutesLeft(16000, 1600), 10);
  assert.equal(minutesLeft(-5, 1600), 0);
  const cases = [[0.4, "不到 1 分钟"], [1, "1 分钟"], [59.4, "59 分钟"], [60, "1 小时"], [200, "3 小时 20 分钟"], [NaN, "不到 1 分钟"]];
  for (const [minutes, text] of cases) assert.equal(durationText(minutes), text, String(minutes));
  const where = whereText({ location: { current: 41, total: 900 }, fraction: 0.356, time: { section: 5, total: 250 } }, 1600);
  assert.deepEqual(where, { location: "位置 42 / 900", percent: "36%", chapterLeft: "本章还剩 5 分钟", bookLeft: "全书还剩 4 小时 10 分钟" });
  // A reader twice as fast has half as long to go.
  assert.equal(whereText({ fraction: 0, time: { section: 5, total: 250 } }, 3200).bookLeft, "全书还剩 2 小时 5 分钟");
  assert.deepEqual(whereText({ fraction: 1 }, 1600), { location: "", percent: "100%", chapterLeft: "", bookLeft: "" });
});

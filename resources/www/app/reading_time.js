// Time left in the chapter and in the book, from the reader's own speed: the amount of book text
// (in bytes of its documents, as the renderer measures sections) read per minute, learnt from
// the pages turned forward. Free of the page, so the kernel's unit tests run it in Node.

// Before any reading is measured: about 300 Chinese characters a minute with their markup.
export const DEFAULT_SPEED = 1600;
// A page left for longer than this was not being read all that time; one turned sooner was
// skimmed. Neither tells the reading speed.
const LONGEST_PAGE_MS = 5 * 60 * 1000;
const SHORTEST_PAGE_MS = 1500;
const WEIGHT = 0.2;

export function parseSpeed(value) {
  const speed = Number.parseFloat(value);
  return Number.isFinite(speed) && speed > 0 ? speed : DEFAULT_SPEED;
}

// The speed after a page of `bytes` was read in `ms`. Jumps (too much text at once), turns back
// and pages left open are not readings; one sample moves the speed by a fifth at most of its gap.
export function nextSpeed(speed, { bytes, ms }) {
  const current = parseSpeed(speed);
  if (!(bytes > 0) || !(ms >= SHORTEST_PAGE_MS) || ms > LONGEST_PAGE_MS) return current;
  const sample = bytes / (ms / 60000);
  if (sample > current * 8 || sample < current / 8) return current;
  return current + (sample - current) * WEIGHT;
}

export function minutesLeft(bytesLeft, speed) {
  return Math.max(0, Number(bytesLeft) || 0) / parseSpeed(speed);
}

export function durationText(minutes) {
  if (!Number.isFinite(minutes) || minutes < 1) return "不到 1 分钟";
  const whole = Math.round(minutes);
  if (whole < 60) return `${whole} 分钟`;
  const hours = Math.floor(whole / 60);
  const rest = whole % 60;
  return rest ? `${hours} 小时 ${rest} 分钟` : `${hours} 小时`;
}

// The renderer's relocate figures give what is left as "time units" of this many bytes.
export const BYTES_PER_UNIT = 1600;

// What the footer says about the place: { location, percent, chapterLeft, bookLeft }.
export function whereText({ location, fraction, time }, speed) {
  const percent = `${Math.round((Number(fraction) || 0) * 100)}%`;
  const place = location?.total ? `位置 ${location.current + 1} / ${location.total}` : "";
  const left = (units) => durationText(minutesLeft((Number(units) || 0) * BYTES_PER_UNIT, speed));
  return {
    location: place,
    percent,
    chapterLeft: time ? `本章还剩 ${left(time.section)}` : "",
    bookLeft: time ? `全书还剩 ${left(time.total)}` : "",
  };
}

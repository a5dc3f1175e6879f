# What the screen shows of a part of the page, for the e2e runs and the reader benchmark
# (screen_frames.py records it). Sourced.

PAGE_FRAMES_TOOL="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/screen_frames.py"

# A page script that logs "[JS] area LEFT TOP WIDTH HEIGHT VIEW_WIDTH VIEW_HEIGHT" of the reader's
# page area (#book-area), the numbers screen_area takes after the window.
PAGE_AREA_SCRIPT='const r = document.getElementById("book-area").getBoundingClientRect();
  window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({ method: "jlog", args: { msg:
    `area ${[r.left, r.top, r.width, r.height, innerWidth, innerHeight].map(Math.round).join(" ")}` } }))'

# planted_gap MS: a page script that hides the page area for MS milliseconds, which a recording
# must see as empty frames.
planted_gap() {
  printf 'const area = document.getElementById("book-area"); area.style.visibility = "hidden";
  setTimeout(() => { area.style.visibility = ""; }, %s)' "$1"
}

# screen_area WINDOW LEFT TOP WIDTH HEIGHT VIEW_WIDTH VIEW_HEIGHT: "X Y W H" on the screen of the
# page's rectangle LEFT TOP WIDTH HEIGHT (CSS pixels, the page unzoomed) a few pixels in from
# each side. The web view fills the X window WINDOW below its bars, so its origin is the window's
# far corner less the view's size (VIEW_WIDTH VIEW_HEIGHT, the page's innerWidth and innerHeight).
screen_area() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$((X + WIDTH - $6 + $2 + 6)) $((Y + HEIGHT - $7 + $3 + 6)) $(($4 - 12)) $(($5 - 12))"
}

# recorded_blank FOLDER "X Y W H" SECONDS ACTION…: runs ACTION while that part of the screen is
# recorded into FOLDER for SECONDS; prints "frames N" and "blank MS…" of the frames from the
# action on (screen_frames.py blank, which keeps the first empty frame and the last frame as
# FOLDER/blank.png and FOLDER/last.png).
recorded_blank() {
  local folder="$1" area="$2" seconds="$3" start acted recorder
  shift 3
  rm -rf "$folder"
  start=$(date +%s%3N)
  # shellcheck disable=SC2086
  python3 "$PAGE_FRAMES_TOOL" record "$start" "$seconds" "$folder" $area &
  recorder=$!
  for _ in $(seq 100); do compgen -G "$folder/*.frame" >/dev/null && break; sleep 0.01; done
  acted=$(($(date +%s%3N) - start))
  "$@"
  wait "$recorder"
  python3 "$PAGE_FRAMES_TOOL" blank "$folder" "$acted" "$(awk -v s="$seconds" 'BEGIN { print int(s * 1000) }')"
}

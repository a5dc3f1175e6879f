#!/usr/bin/env bash
# Opening a book, as a user sees it: the reader against Foliate (Debian's GTK e-book reader) and
# against the engine's floor, a bare WebKitGTK window showing the book's first page as a static
# file. Each start opens the same EPUB from the command line in a fresh HOME, taking turns; the
# screen is recorded from the start, and the time is that of the first frame in which OCR reads a
# phrase of the book's first page inside the app's window (and keeps reading it to the end of the
# recording). The PSS of all the app's processes and the count of its web processes are taken 6 s
# after the start. Books: a small and a 10 MB generated EPUB, and one with the shape of a published
# book (title page, long contents, 120 chapters, figures, its own style sheet).
# Planted checks come first: the reader showing its shelf without a book, and a start that shows
# nothing, must give no figure, or the benchmark fails. The frames at each reported moment (and
# the one before) are kept in BUILD_DIR/bench-artifacts/reader/ to be looked at.
# Then 100 page turns of the large book, without and with the paginator's animation: the time
# until the new page is on screen (the first frame that shows it moved).
# Usage: bench/reader/run.sh BUILD_DIR [runs]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
runs="${2:-${BENCH_ROUNDS:-5}}"
here="$(cd "$(dirname "$0")" && pwd)"
tests="$here/../../tests/e2e"
frames_tool="$here/../../tests/support/screen_frames.py"
[[ -x "$build/bin/lanjuan" && -x "$build/bin/shell_probe_harness" && -x "$build/bin/startup_bare_window" ]] || {
  echo "build $build with the benchmarks and the e2e harness first" >&2
  exit 1
}
if [[ -z "${LANJUAN_BENCH_INNER:-}" ]]; then
  "$here/../../scripts/install-deps.sh" --bench
  exec env LANJUAN_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
    bash "$here/run.sh" "$build" "$runs" 2> >(grep -v -e dbus-daemon -e portal -e pw.conf >&2)
fi

work=$(mktemp -d /tmp/lanjuan-bench-reader-XXXXXX)
out="$build/bench-artifacts/reader"
rm -rf "$out" && mkdir -p "$out"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
trap 'kill $wm_pid 2>/dev/null; end_runtime_daemons "$work/home/run"; rm -rf "$work"' EXIT
record_seconds=${BENCH_RECORD_SECONDS:-10}
pss_after_ms=6000

convert -size 400x600 gradient:'#2f6f9f-#9fd3c7' "$work/cover.png"
python3 "$tests/make_epub.py" "$work/small.epub" "$work/cover.png"
python3 "$tests/make_epub.py" "$work/large.epub" "$work/cover.png" 60 9
python3 "$here/make_real_book.py" "$work/real.epub"
# The floor's pages: each book's first page in reading order, unpacked beside its style sheets.
for book in small large; do mkdir -p "$work/$book" && bsdtar -xf "$work/$book.epub" -C "$work/$book"; done
mkdir -p "$work/real" && bsdtar -xf "$work/real.epub" -C "$work/real"
declare -A first_page=([small]="$work/small/OEBPS/c1.xhtml" [large]="$work/large/OEBPS/c1.xhtml"
                       [real]="$work/real/OEBPS/title.xhtml")
declare -A phrases=([small]="溪水沿着石阶 雾气慢慢散开 钟声隔着竹林" [large]="溪水沿着石阶 雾气慢慢散开 钟声隔着竹林"
                    [real]="江南水乡的长篇游记 岚山书局")
for book in small large real; do echo "book $book: $(stat -c %s "$work/$book.epub") bytes"; done

now_ms() { date +%s%3N; }
source "$here/../process_memory.sh"
source "$here/../../tests/support/daemons.sh"
# Each start has a runtime folder of its own, so that the speech and sound daemons a start has
# the desktop start for it are found there and end with it.
fresh_home() { rm -rf "$work/home" && mkdir -p -m 700 "$work/home/run"; }
home_env=(HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
          XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/home/run")
# stop PID: ends the app, its helper processes and the daemons started for it, and waits until
# all are gone (the next start would otherwise hand its book to the one still running, as a
# second start of an app does).
stop() {
  local pids pid alive
  pids=$(descendants "$1" | tac)
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  wait "$1" 2>/dev/null || true
  end_runtime_daemons "$work/home/run"
  for _ in $(seq 50); do
    alive=0
    for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive=1; done
    ((alive)) || return 0
    sleep 0.1
  done
  for pid in $pids; do kill -9 "$pid" 2>/dev/null || true; done
}
web_processes() { for p in "$@"; do [[ "$(cat "/proc/$p/comm" 2>/dev/null)" == WebKitWebProces ]] && echo "$p"; done; }
# window_rect PID: "x y width height" of the largest visible window of the process or its
# children; the whole screen when there is none.
window_rect() {
  local best="0 0 1400 900" area=0 p w
  for p in $(descendants "$1"); do
    for w in $(xdotool search --onlyvisible --pid "$p" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w")"
      if ((WIDTH * HEIGHT > area)); then area=$((WIDTH * HEIGHT)); best="$X $Y $WIDTH $HEIGHT"; fi
    done
  done
  echo "$best"
}

# one_run NAME BOOK COMMAND...: one fresh start with the book ("none": without one); appends
# "ms kb webprocesses" to $work/NAME.BOOK, or fails when no frame shows the book's first page.
one_run() {
  local name=$1 book=$2
  shift 2
  fresh_home
  local tag="$name-$book-$(($(cat "$work/$name.$book" 2>/dev/null | wc -l) + 1))"
  local frames="$work/frames" start pid mem rect ms
  rm -rf "$frames"
  local args=("$@")
  [[ "$book" == none ]] || args+=("${BOOK_ARG:-$work/$book.epub}")
  start=$(now_ms)
  env "${home_env[@]}" "${args[@]}" >"$work/$tag.log" 2>&1 &
  pid=$!
  (
    sleep "$(awk -v s="$start" -v n="$(now_ms)" -v at="$pss_after_ms" 'BEGIN { d = (s + at - n) / 1000; print (d > 0 ? d : 0) }')"
    all=$(descendants "$pid")
    echo "$(pss_kb $all) $(web_processes $all | wc -l)"
  ) >"$work/mem" &
  mem=$!
  python3 "$frames_tool" record "$start" "$record_seconds" "$frames"
  wait "$mem"
  rect=$(window_rect "$pid")
  stop "$pid"
  local book_phrases=${phrases[${book/none/small}]}
  # shellcheck disable=SC2086
  if ! ms=$(python3 "$frames_tool" find "$frames" $rect $book_phrases 2>"$work/why"); then
    echo "$tag: no first page ($(cat "$work/why"))"
    return 1
  fi
  cp "$frames/found.png" "$out/$tag-at-${ms}ms.png"
  cp "$frames/before.png" "$out/$tag-before.png"
  echo "$ms $(cat "$work/mem")" >>"$work/$name.$book"
  [[ -z "${BENCH_VERBOSE:-}" ]] || echo "$tag: $ms ms, $(cut -d' ' -f1 "$work/mem") KB, $(cut -d' ' -f2 "$work/mem") web processes"
}

# --- Planted checks: a benchmark that cannot fail measures nothing. The last frame of each is
# kept, to be looked at (the shelf; the empty screen).
keep_last_frame() {
  python3 "$frames_tool" blank "$work/frames" 0 $((record_seconds * 1000)) >/dev/null
  cp "$work/frames/last.png" "$out/$1"
}
if one_run planted none "$build/bin/lanjuan" >/dev/null; then
  echo "planted check failed: the reader's shelf, without a book, was taken for a page" >&2
  exit 1
fi
keep_last_frame planted-shelf-last.png
if BOOK_ARG=30 one_run planted small sleep >/dev/null; then
  echo "planted check failed: a start that shows nothing gave a figure" >&2
  exit 1
fi
keep_last_frame planted-nothing-last.png
echo "planted checks: no figure for the shelf without a book, none for a start that shows nothing"
# The floor's web process runs as the reader's does: in WebKit's sandbox where the reader could
# make one.
floor_options=()
grep -q '网页进程沙箱已开启' "$work/planted-none-1.log" && floor_options=(--sandboxed)

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
status=0
for book in small large real; do
  : >"$work/foliate.$book" && : >"$work/lanjuan.$book" && : >"$work/floor.$book"
  for _ in $(seq "$runs"); do
    # Taking turns, so a busy moment of the machine hits every side.
    one_run foliate "$book" foliate || status=1
    one_run lanjuan "$book" "$build/bin/lanjuan" || status=1
    BOOK_ARG="file://${first_page[$book]}" one_run floor "$book" "$build/bin/startup_bare_window" "${floor_options[@]}" ||
      status=1
  done
  for side in foliate lanjuan floor; do
    [[ $(wc -l <"$work/$side.$book") -gt 0 ]] || { echo "$book: no figures for $side" >&2; continue 2; }
  done
  f_ms=$(cut -d' ' -f1 "$work/foliate.$book" | median); l_ms=$(cut -d' ' -f1 "$work/lanjuan.$book" | median)
  b_ms=$(cut -d' ' -f1 "$work/floor.$book" | median)
  f_kb=$(cut -d' ' -f2 "$work/foliate.$book" | median); l_kb=$(cut -d' ' -f2 "$work/lanjuan.$book" | median)
  b_kb=$(cut -d' ' -f2 "$work/floor.$book" | median)
  f_web=$(cut -d' ' -f3 "$work/foliate.$book" | median); l_web=$(cut -d' ' -f3 "$work/lanjuan.$book" | median)
  printf '%s book, start to first page (median of %d): Foliate %s ms, reader %s ms, bare window %s ms; reader/Foliate %s (goal <= 0.50), reader/bare %s (goal <= 1.30)\n' \
    "$book" "$runs" "$f_ms" "$l_ms" "$b_ms" "$(ratio "$l_ms" "$f_ms")" "$(ratio "$l_ms" "$b_ms")"
  fastest() { cut -d' ' -f1 "$work/$1.$book" | sort -n | head -1; }
  printf '  fastest start: Foliate %s ms, reader %s ms, bare window %s ms\n' "$(fastest foliate)" "$(fastest lanjuan)" "$(fastest floor)"
  printf '%s book, PSS at 6 s (median of %d): Foliate %s MB (%s web processes), reader %s MB (%s), bare window %s MB; reader/Foliate %s (goal <= 0.70)\n' \
    "$book" "$runs" "$(mb "$f_kb")" "$f_web" "$(mb "$l_kb")" "$l_web" "$(mb "$b_kb")" "$(ratio "$l_kb" "$f_kb")"
done

# --- Three books handed over at once on the command line: from the kernel's load to the shelf
# showing all three (read, still being stored: "3 books, 3 arriving"), and to all three stored in
# the library, each run in a fresh library. The probe harness stamps every log line with the
# monotonic clock where it was logged ($PROBE_TIMES).
stamp_of() { PATTERN="$1" awk '{ t = $1; sub(/^[^ ]* /, ""); if ($0 ~ ENVIRON["PATTERN"]) { print t; exit } }' "$work/times.log"; }
: >"$work/shelf"
: >"$work/stored"
for _ in $(seq "$runs"); do
  fresh_home
  rm -f "$work/times.log"
  env "${home_env[@]}" PROBE_TIMES="$work/times.log" PROBE_SCRIPT="$work/none.js" "$build/bin/shell_probe_harness" \
    "$work/small.epub" "$work/large.epub" "$work/real.epub" >"$work/shelf.log" 2>&1 &
  pid=$!
  for _ in $(seq 600); do grep -q '^\[JS\] library: shelf shows 3 books$' "$work/shelf.log" && break; sleep 0.1; done
  stop "$pid"
  loaded=$(stamp_of '页面加载完成'); shown=$(stamp_of '^\[JS\] library: shelf shows 3 books')
  stored=$(stamp_of '^\[JS\] library: shelf shows 3 books$')
  if [[ -z "$loaded" || -z "$shown" || -z "$stored" ]]; then
    echo "three books: not all on the shelf" >&2; tail -5 "$work/shelf.log" >&2; status=1; continue
  fi
  echo $(((shown - loaded) / 1000)) >>"$work/shelf"
  echo $(((stored - loaded) / 1000)) >>"$work/stored"
done
[[ -s "$work/shelf" ]] && printf 'three books handed over at once, kernel loaded to all on the shelf (median of %d): %s ms (goal <= 1000), at most %s ms; all stored in the library: %s ms, at most %s ms\n' \
  "$(wc -l <"$work/shelf")" "$(median <"$work/shelf")" "$(sort -n "$work/shelf" | tail -1)" \
  "$(median <"$work/stored")" "$(sort -n "$work/stored" | tail -1)"

# --- 100 page turns in the large book (bench/reader/page_turns.js, timed in the page). The probe
# harness evaluates $PROBE_SCRIPT on SIGUSR2; the book is handed over as the import chooser would.
fresh_home
export PROBE_SCRIPT="$work/probe.js"
env "${home_env[@]}" "$build/bin/shell_probe_harness" >"$work/turns.log" 2>&1 &
pid=$!
for _ in $(seq 900); do grep -q '^\[JS\] reader: ready' "$work/turns.log" && break; sleep 0.1; done
mkdir -p "$work/home/data/VadIruzoz/import"
cp "$work/large.epub" "$work/home/data/VadIruzoz/import/1-0-large.epub"
echo "KivNative.onFilesPicked([{name: 'large.epub', url: '/import/1-0-large.epub'}])" >"$PROBE_SCRIPT"
kill -USR2 "$pid"
for _ in $(seq 900); do grep -q '^\[JS\] reader: opened ' "$work/turns.log" && break; sleep 0.1; done
sleep 1
for mode in plain animated; do
  sed "s/\"MODE\"/\"$mode\"/" "$here/page_turns.js" >"$PROBE_SCRIPT"
  kill -USR2 "$pid"
  for _ in $(seq 1200); do grep -q "^\[JS\] turns $mode shown " "$work/turns.log" && break; sleep 0.1; done
  line=$(grep -m1 "^\[JS\] turns $mode shown " "$work/turns.log") || { echo "no page turns ($mode)" >&2; tail "$work/turns.log" >&2; exit 1; }
  read -r _ _ _ _ shown_med shown_max _ settled_med settled_max _ free_med free_max _ crossings cross_med cross_max <<<"$line"
  printf '100 page turns of the large book, %s: new page on screen %s ms median (goal <= 50), %s ms at most; ' \
    "$mode" "$shown_med" "$shown_max"
  printf '%s of them into the next chapter: %s ms median, %s ms at most\n' "$crossings" "$cross_med" "$cross_max"
  printf '  turn finished (relocated) %s ms median, %s at most; next turn taken %s ms median, %s at most\n' \
    "$settled_med" "$settled_max" "$free_med" "$free_max"
done
web_kb=$(pss_kb $(web_processes $(descendants "$pid")))
printf 'web process PSS after 200 turns: %s MB\n' "$(mb "$web_kb")"

# --- Chapter changes as the screen shows them: ten turns (without the slide) from a chapter's
# last page into the next, the page area recorded from each turn to 800 ms after; a frame in
# which it is empty counts. A planted gap, the page area hidden for 200 ms, must be seen first.
source "$here/../probe_harness.sh"
source "$here/../../tests/support/page_frames.sh"
log="$work/turns.log"
probe "document.querySelector('foliate-view').renderer.removeAttribute('animated'); document.getElementById('toast').hidden = true;
  $PAGE_AREA_SCRIPT"
wait_log '^\[JS\] area '
read -r _ _ rect <<<"$(grep -m1 '^\[JS\] area ' "$log")"
# shellcheck disable=SC2086
area=$(screen_area "$(xdotool search --onlyvisible --pid "$pid" | tail -1)" $rect)
# Of a recorded_blank report: the frames recorded, and the empty ones.
frames_in() { [[ "$1" =~ frames\ ([0-9]+) ]] && echo "${BASH_REMATCH[1]}"; }
empty_in() { [[ "$1" =~ blank(( [0-9]+)*)$ ]] && wc -w <<<"${BASH_REMATCH[1]}"; }
lines_at() { grep -c "^\[JS\] reader: at section=$1 " "$log" || true; }
seen=$(recorded_blank "$work/frames" "$area" 0.8 probe "$(planted_gap 200)")
planted=$(empty_in "$seen")
((planted > 0)) || { echo "planted check failed: a 200 ms gap in the page area was not seen ($seen)" >&2; exit 1; }
cp "$work/frames/blank.png" "$out/chapter-planted-gap.png"
frames=0 blanks=0 worst=0
for section in $(seq 2 11); do
  want=$(($(lines_at "$section") + 1))
  probe "document.querySelector('foliate-view').renderer.goTo({ index: $section, anchor: () => 1 })"
  wait_log "^\\[JS\\] reader: at section=$section " "$want"
  sleep 0.5
  want=$(($(lines_at $((section + 1))) + 1))
  seen=$(recorded_blank "$work/frames" "$area" 0.8 probe "document.querySelector('foliate-view').next()")
  wait_log "^\\[JS\\] reader: at section=$((section + 1)) " "$want" 5
  cp "$work/frames/last.png" "$out/chapter-$section-turned.png"
  n=$(empty_in "$seen")
  ((n == 0)) || cp "$work/frames/blank.png" "$out/chapter-$section-empty.png"
  frames=$((frames + $(frames_in "$seen")))
  blanks=$((blanks + n))
  ((n <= worst)) || worst=$n
done
stop "$pid"
printf 'chapter changes (10, without the slide): page area empty in %s of %s frames recorded from the turn to 800 ms after, at most %s in one change (a planted 200 ms gap: %s empty frames)\n' \
  "$blanks" "$frames" "$worst" "$planted"
exit $status

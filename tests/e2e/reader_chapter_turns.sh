#!/usr/bin/env bash
# Turning into the next chapter and back with the keys: the screen's page area, recorded from
# the key press until the turn has ended, never shows it empty (the page in view stays until the
# next chapter's is laid out); the turn lands on the next chapter's first page, or going back on
# the previous chapter's last. A planted gap (the page area hidden for a moment) shows the
# recording would see one.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../support/page_frames.sh"

frames="$E2E_HOME/frames"
rm -f "$E2E_ARTIFACTS/chapter-turns-blank.png"  # an earlier failure's, not this run's
plant_imported_epub 6
start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
hand_over_book 山居笔记.epub
# The toast saying the book was kept lies over the page area for a while; it goes first.
wait_for_log '^\[JS\] library: added 山居笔记$' 30 >/dev/null
run_in_page 'document.getElementById("toast").hidden = true'
window=$(main_window_id)
xdotool windowactivate --sync "$window"
run_in_page "$PAGE_AREA_SCRIPT"
read -r _ _ rect <<<"$(wait_for_log '^\[JS\] area ' 10)"
# shellcheck disable=SC2086
area=$(screen_area "$window" $rect)

last_at() { grep -E '^\[JS\] reader: at ' "$APP_LOG" | tail -1; }
recorded() { recorded_blank "$frames" "$area" 1.2 "$@"; }
# turn KEY SECTION: KEY turns the page; waits until it is in SECTION.
turn() {
  local want
  want=$(($(count_log "^\\[JS\\] reader: at section=$2 ") + 1))
  xdotool key --clearmodifiers "$1"
  wait_for_count "^\\[JS\\] reader: at section=$2 " "$want" 10
}
# no_gap SEEN WHAT: the recording SEEN (recorded's report) shows the page in every frame.
no_gap() {
  local seen="$1"
  [[ "$seen" =~ frames\ ([0-9]+) ]] && ((BASH_REMATCH[1] >= 5)) || fail "too few frames recorded $2: $seen"
  if [[ "$seen" != *$'\nblank' ]]; then
    cp "$frames/blank.png" "$E2E_ARTIFACTS/chapter-turns-blank.png" 2>/dev/null || true
    fail "the page area was empty $2 (ms after the key press): ${seen##*blank}"
  fi
}
# at_page SECTION PAGE: jumps there (PAGE 0 the first text page, 1 the last) and waits.
at_page() {
  local before
  before=$(count_log "^\\[JS\\] reader: at section=$1 ")
  run_in_page "document.querySelector('foliate-view').renderer.goTo({ index: $1, anchor: () => $2 })"
  wait_for_count "^\\[JS\\] reader: at section=$1 " $((before + 1)) 10 >/dev/null
  sleep 0.4
}

# The recording can see a gap: the page area hidden for 300 ms.
seen=$(recorded run_in_page "$(planted_gap 300)")
[[ "$seen" =~ blank\ [0-9]+ ]] || fail "a planted gap of 300 ms was not seen: $seen"

for section in 1 2 3; do
  at_page "$section" 1
  seen=$(recorded turn Right $((section + 1)))
  no_gap "$seen" "turning from chapter $section into the next"
  [[ "$(last_at)" =~ section=$((section + 1))\ page=1/ ]] || fail "not on the first page of the next chapter: $(last_at)"
done
for section in 4 3; do
  at_page "$section" 0
  seen=$(recorded turn Left $((section - 1)))
  no_gap "$seen" "turning from chapter $section back into the one before"
  [[ "$(last_at)" =~ section=$((section - 1))\ page=([0-9]+)/([0-9]+) ]] && ((BASH_REMATCH[1] == BASH_REMATCH[2] - 2)) ||
    fail "not on the last page of the chapter before: $(last_at)"
done
screenshot reader-chapter-turns
echo "PASS: chapter turns never show an empty page area"

#!/usr/bin/env bash
# The reader continues a book in the mini window: opened on a book and turned a few pages, its
# "小窗" button opens the mini window above the others at the same place in the book, where the
# compact reader reads aloud through the mini window's own bridge (onTtsDone moving it on); Esc
# there closes it, and it stops speaking.
if [[ -z "${SPEECH_TEST_RUN:-}" ]]; then
  exec bash "$(dirname "$0")/../speech/speech_session.sh" bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
export XDG_RUNTIME_DIR="$SPEECH_TEST_RUN"  # where the session's daemons listen

plant_imported_epub

# shows_start MAIN MINI: whether the page of the MINI "at" line (a range CFI) holds the start of
# the MAIN one, in the same section.
shows_start() {
  python3 - "$1" "$2" <<'PY'
import re, sys
def parts(line):
    base, start, end = re.search(r"cfi=epubcfi\(([^,]*),([^,]*),([^)]*)\)", line).groups()
    steps = lambda p: [int(n) for n in re.findall(r"\d+", p)]
    return base, steps(start), steps(end)
main, mini = parts(sys.argv[1]), parts(sys.argv[2])
sys.exit(0 if main[0] == mini[0] and mini[1] <= main[1] <= mini[2] else 1)
PY
}

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
# Room on the screen for the mini window beside the main one (it is placed at the main window's
# top-right corner).
xdotool windowsize --sync "$(main_window_id)" 860 640 && xdotool windowmove --sync "$(main_window_id)" 0 0
hand_over_book 山居笔记.epub
wait_for_log '^\[JS\] reader: at ' 30 >/dev/null
# Into the second chapter and a few pages on, turned as the keyboard turns them.
run_in_page 'document.getElementById("toc-button").click(); document.querySelectorAll("#toc-list .toc-item")[1].click()'
wait_for_log '^\[JS\] reader: at section=2 ' 30 >/dev/null
for _ in 1 2 3; do
  before=$(count_log '^\[JS\] reader: at ')
  sleep 0.3
  run_in_page 'document.dispatchEvent(new KeyboardEvent("keydown", {key: "PageDown", bubbles: true, cancelable: true}))'
  wait_for_count '^\[JS\] reader: at ' $((before + 1)) 10
done
main_at=$(grep -E '^\[JS\] reader: at ' "$APP_LOG" | tail -1)
[[ "$main_at" == *" section=2 page="[2-9]* ]] || fail "the main reader is not pages into the second chapter: $main_at"

run_in_page 'document.getElementById("mini-button").click()'
wait_for_log '^\[KivApp\] 小窗已打开 book=.* 置顶=true$' 20 >/dev/null
# The position is stored before the mini window reads it. (The page's line may come after the shell's.)
wait_for_log '^\[JS\] reader: continued in the mini window 山居笔记$' 20 >/dev/null
saved=$(line_of '^\[JS\] reader: saved ')
continued=$(line_of '^\[JS\] reader: continued in the mini window 山居笔记$')
[[ -n "$saved" && -n "$continued" && "$saved" -lt "$continued" ]] || fail "the mini window opened before the position was stored"
wait_for_log '^\[JS\] mini reader: opened 山居笔记 restored$' 60 >/dev/null
sleep 1  # the page settles as its fonts arrive
mini_at=$(grep -E '^\[JS\] mini reader: at ' "$APP_LOG" | tail -1)
# The mini window's pages are smaller: the one it shows holds where the main window's page began.
shows_start "$main_at" "$mini_at" || fail "the mini window is not at the main window's place: main '$main_at', mini '$mini_at'"
mini=$(xdotool search --sync --all --onlyvisible --pid "$APP_PID" --name '小窗' | head -1)
xprop -id "$mini" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the mini window is not kept above: $(xprop -id "$mini" _NET_WM_STATE)"
read -r w h < <(xdotool getwindowgeometry --shell "$mini" | awk -F= '/^WIDTH=/{w=$2}/^HEIGHT=/{h=$2} END{print w, h}')
echo "main '$main_at'; mini '$mini_at' (${w}x$h)"
# Its own read-aloud: its onTtsDone reaches its own page and moves it to the next sentence.
wait_for_count '^\[JS\] tts: [0-9]+ voices, using ' 2 60
sleep 0.5
screenshot reader-mini-window
reading=$(count_log '^\[JS\] tts: start ')
run_in_mini 'document.getElementById("tts-button").click()'
wait_for_count '^\[JS\] tts: start [0-9]+ sentences$' $((reading + 1)) 30
wait_for_log '^\[JS\] tts: sentence read-2 ' 60 >/dev/null
# Leaving the book (Esc) closes the mini window from its own kernel.
run_in_mini 'document.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape", bubbles: true, cancelable: true}))'
wait_for_log '^\[KivApp\] 小窗已关闭$' 10 >/dev/null
wait_for_log '^\[JS\] mini: stopSpeaking$' 10 >/dev/null
wait_for_log '^\[JS\] tts: stopped$' 10 >/dev/null
echo "the book went on in the mini window at the same place, read aloud there and stopped with it"

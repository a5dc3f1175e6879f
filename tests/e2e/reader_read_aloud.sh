#!/usr/bin/env bash
# Read-aloud in the real window beside a private speech-dispatcher that plays into a null sink:
# the system voices are offered, the page in view is read sentence by sentence with the spoken
# one highlighted, each onTtsDone moving on to the next; a page turned by the user stops it.
if [[ -z "${SPEECH_TEST_RUN:-}" ]]; then
  exec bash "$(dirname "$0")/../speech/speech_session.sh" bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
export XDG_RUNTIME_DIR="$SPEECH_TEST_RUN"  # where the session's daemons listen

plant_imported_epub

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
run_in_page "KivNative.onFilesPicked([{name: '山居笔记.epub', url: '/import/1-0-山居笔记.epub'}])"
wait_for_log '^\[JS\] library: added 山居笔记$' 60 >/dev/null
run_in_page 'document.querySelector("#shelf .book-open").click()'
wait_for_log '^\[JS\] reader: opened 山居笔记 from the start$' 60 >/dev/null
voices=$(wait_for_log '^\[JS\] tts: [0-9]+ voices, using ' 60)
[[ "$voices" =~ tts:\ ([0-9]+)\ voices,\ using\ system:. ]] || fail "no system voice offered: $voices"

run_in_page 'document.getElementById("tts-button").click()'
wait_for_log '^\[JS\] tts: start [0-9]+ sentences$' 30 >/dev/null
first=$(wait_for_log '^\[JS\] tts: sentence read-1 ' 30)
[[ "$first" == "[JS] tts: sentence read-1 第一章 山雨" ]] || fail "the reading did not begin at the page's first sentence: $first"
# The first utterance's end (onTtsDone from the speech service) moves on to the second sentence.
second=$(wait_for_log '^\[JS\] tts: sentence read-2 ' 60)
[[ "$second" == "[JS] tts: sentence read-2 第一章 山雨第1段：山间的雾气慢慢散开，溪水沿着石阶一级一级地流下去，远处的钟声隔着竹林传来，像是有人在很久以前说过的一句话，又被风带了回来。" ]] ||
  fail "the second sentence is not the next one: $second"
run_in_page 'const d = document.querySelector("foliate-view").renderer.getContents()[0].doc;
  const h = d.defaultView.CSS.highlights.get("kiv-read-aloud");
  window.webkit.messageHandlers.kiv.postMessage(JSON.stringify({method: "jlog", args: {msg: "highlight " + (h ? [...h][0].toString().slice(0, 12) : "none")}}));'
line=$(wait_for_log '^\[JS\] highlight ' 10)
[[ "$line" == "[JS] highlight 第一章 山雨第1段：山间" || "$line" == "[JS] highlight 第一章 山雨" ]] || fail "the spoken sentence is not highlighted: $line"
screenshot reader-read-aloud

xdotool windowactivate --sync "$(main_window_id)"
xdotool key --clearmodifiers Right
wait_for_log '^\[JS\] tts: stopped$' 10 >/dev/null
sleep 2
spoken=$(count_log '^\[JS\] tts: sentence ')
sleep 2
[[ $(count_log '^\[JS\] tts: sentence ') -eq $spoken ]] || fail "reading went on after the page was turned"
echo "read aloud sentence by sentence with the system voices, stopped by a page turn"

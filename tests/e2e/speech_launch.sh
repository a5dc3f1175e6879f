#!/usr/bin/env bash
# Launching the shipped program starts no speech daemon: its voice check at launch only reaches
# one that already runs, and says so when none does.
source "$(dirname "$0")/lib.sh"

start_app
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
line=$(wait_for_log '^\[KivTts\] ' 90)
[[ "$line" == "[KivTts] speech-dispatcher 没有在运行：启动时不拉起它，第一次用到系统语音时再连接" ]] ||
  fail "unexpected launch check: $line"
sleep 2  # a daemon the launch had started would have made its folder and socket by now
[[ ! -e "$XDG_RUNTIME_DIR/speech-dispatcher" ]] ||
  fail "the launch started speech-dispatcher: $(ls -R "$XDG_RUNTIME_DIR/speech-dispatcher")"
echo "launch: no speech daemon started"

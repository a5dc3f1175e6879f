#!/usr/bin/env bash
# The models panel drives stand-in llama-servers from the real window: start, a line of chat,
# both slots, stop. Quitting the app stops its servers; a server a crash left behind is killed
# by the next start.
source "$(dirname "$0")/lib.sh"

pack="$APP_DATA/assets/llm"
state="$APP_DATA/llm.pid"
mkdir -p "$pack/bin" "$pack/models"
ln -s "$E2E_BIN_DIR/llama_server_stand_in" "$pack/bin/llama-server"
printf 'GGUF stand-in\nboot_ms=400\n' >"$pack/models/qwen1_5-0_5b-chat-q4_k_m.gguf"
printf 'GGUF stand-in\n' >"$pack/models/bge-small-zh-v1_5-q8_0.gguf"

choose_and_start() {
  run_in_page "document.getElementById('models-pick').value = '$1'; document.getElementById('models-start').click()"
}
click() { run_in_page "document.getElementById('$1').click()"; }
# Gone, or a zombie nobody has reaped yet.
gone() { [[ ! -e /proc/$1 ]] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
wait_gone() {
  for _ in $(seq 100); do gone "$1" && return 0; sleep 0.1; done
  fail "process $1 still runs"
}
state_pid() { cut -d'|' -f2 <<<"$1"; }
launch() {
  start_app "$E2E_BIN_DIR/shell_probe_harness"
  open_console
  wait_for_log '^\[JS\] models: status ' 30 >/dev/null
}

launch
grep -q '^\[JS\] models: status chat=- embed=-$' "$APP_LOG" || fail "servers run before any start"
grep -m1 '^\[JS\] console: caps ' "$APP_LOG" | grep -q '"llm":true' || fail "the llm group is not claimed"

choose_and_start qwen1_5-0_5b
line=$(wait_for_log '^\[JS\] models: started chat/qwen1_5-0_5b port=[0-9]+ reused=false$' 60)
chat_port=$(sed -E 's/.*port=([0-9]+).*/\1/' <<<"$line")
(( chat_port >= 49310 && chat_port < 49350 )) || fail "chat port $chat_port"
chat_line=$(cat "$state")
[[ "$chat_line" =~ ^chat\|[0-9]+\|qwen1_5-0_5b\|$chat_port$ ]] || fail "state file: $chat_line"
chat_pid=$(state_pid "$chat_line")

click models-send
wait_for_log '^\[JS\] models: chat 200 回声：你好，请用一句话介绍你自己。$' 30 >/dev/null

choose_and_start bge-small-zh
wait_for_log '^\[JS\] models: started embed/bge-small-zh port=4935[0-9] reused=false$' 60 >/dev/null
wait_for_log "^\\[JS\\] models: status chat=qwen1_5-0_5b@$chat_port embed=bge-small-zh@4935[0-9]$" 10 >/dev/null
[[ $(wc -l <"$state") -eq 1 ]] || fail "state file should list two servers: $(cat "$state")"
embed_pid=$(state_pid "$(tail -1 "$state")")
choose_and_start qwen1_5-0_5b
wait_for_log '^\[JS\] models: started chat/qwen1_5-0_5b port=[0-9]+ reused=true$' 30 >/dev/null
run_in_page "document.getElementById('models-status').closest('section').scrollIntoView()"
sleep 0.5
screenshot llm-models-panel

click models-stop
wait_for_log '^\[JS\] models: status chat=- embed=-$' 10 >/dev/null
wait_for_log '^\[KivLlm\] stopped chat$' 10 >/dev/null
wait_for_log '^\[KivLlm\] stopped embed$' 10 >/dev/null
wait_gone "$chat_pid"
wait_gone "$embed_pid"
[[ ! -e "$state" ]] || fail "state file left after stop: $(cat "$state")"

# Quitting stops the servers before the app ends.
choose_and_start qwen1_5-0_5b
wait_for_count '^\[JS\] models: started chat/qwen1_5-0_5b port=[0-9]+ reused=false$' 2 60
quit_pid=$(state_pid "$(cat "$state")")
stop_app
gone "$quit_pid" || fail "a server outlived the app"
[[ ! -e "$state" ]] || fail "state file left after quitting"

# A crash leaves its server behind; the next start kills it.
launch
choose_and_start qwen1_5-0_5b
wait_for_log '^\[JS\] models: started chat/qwen1_5-0_5b port=[0-9]+ reused=false$' 60 >/dev/null
orphan=$(state_pid "$(cat "$state")")
kill -9 "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""
sleep 0.3
gone "$orphan" && fail "the server should outlive the crashed app"
launch
wait_for_log "^\\[KivLlm\\] 清理上次遗留的 llama-server（pid $orphan）$" 10 >/dev/null
wait_gone "$orphan"
[[ ! -e "$state" ]] || fail "the state file was not consumed"
echo "models panel, termination and the orphan clean-up verified in the real window"

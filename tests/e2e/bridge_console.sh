#!/usr/bin/env bash
# The sample kernel's console calls the shell through the real message handler; replies and
# events come back through evaluate_javascript.
source "$(dirname "$0")/lib.sh"

start_app "$E2E_BIN_DIR/bridge_event_harness"
wait_for_log '^\[JS\] console: event onTtsDone ' 90 >/dev/null
sleep 0.5
screenshot bridge-console

expect_line() {
  grep -qxF -- "$1" "$APP_LOG" || fail "missing log line: $1"
}
expect_line "[JS] console: reply assetsList ok packs=voice,llm"
expect_line "[JS] console: reply llmStatus ok running=false available=false"
expect_line "[JS] console: reply unknown not-ok 未知方法 noSuchMethod"
expect_line "[JS] console: notify replies=0"
expect_line "[JS] console: roundtrip same"
expect_line "[JS] console: event onTtsDone utt-e2e"
grep -q "utt-foreign" "$APP_LOG" && fail "an utterance of another bridge reached the page"

caps=$(grep -m1 '^\[JS\] console: caps ' "$APP_LOG") || fail "no caps line"
for want in '"form":"desktop"' '"file":true' '"window":true' '"window.mini":true' '"browser":true' '"llm":false' '"assets":true' '"net":true'; do
  [[ "$caps" == *"$want"* ]] || fail "caps lack $want: $caps"
done
grep -q '^\[JS\] console: llm global absent$' "$APP_LOG" || fail "__KIV_LLM must be absent without the model pack"
echo "bridge round trips verified in the real web view"

#pragma once
#include "bridge/bridge_table.h"
#include "speech/engine_job.h"

namespace kiv {

// The system voices ("ttsVoices", "ttsSpeak", "ttsPause", "ttsResume", "ttsStop", "ttsCheck"),
// the offline engines ("piperSynth", "meloSynth", "zipvoiceSynth") and the user's voice zips
// ("extractZip", "piperModels"). An engine run is stopped once past `engineLimit`.
void registerSpeechBridgeMethods(BridgeTable& table, speech::EngineTimeLimit engineLimit = {});

// Runs the voice check in the background against a speech-dispatcher that already runs (none is
// started for it) and logs its outcome, or that none runs.
void logSystemSpeechCheck();

}  // namespace kiv

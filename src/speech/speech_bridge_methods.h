#pragma once
#include "bridge/bridge_table.h"
#include "speech/engine_job.h"
#include "speech/voice_list.h"

namespace kiv {

// The system voices ("ttsVoices", "ttsSpeak", "ttsPause", "ttsResume", "ttsStop", "ttsCheck"),
// the offline engines ("piperSynth", "meloSynth", "zipvoiceSynth") and the user's voice zips
// ("extractZip", "piperModels"). The system voices come from `voices`, which outlives the rows;
// an engine run is stopped once past `engineLimit`.
void registerSpeechBridgeMethods(BridgeTable& table, speech::VoiceList& voices, speech::EngineTimeLimit engineLimit = {});

// Runs the voice check in the background against a speech-dispatcher that already runs (none is
// started for it) and logs its outcome, or that none runs.
void logSystemSpeechCheck();

}  // namespace kiv

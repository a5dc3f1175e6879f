#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

// The system voices ("ttsVoices", "ttsSpeak", "ttsPause", "ttsResume", "ttsStop", "ttsCheck"),
// the offline engines ("piperSynth", "meloSynth", "zipvoiceSynth") and the user's voice zips
// ("extractZip", "piperModels").
void registerSpeechBridgeMethods(BridgeTable& table);

// Runs the voice check in the background against a speech-dispatcher that already runs (none is
// started for it) and logs its outcome, or that none runs.
void logSystemSpeechCheck();

}  // namespace kiv

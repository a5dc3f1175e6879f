#pragma once
// Why system voices are missing, in plain words: no speech-dispatcher, no synthesis module, no
// voices, or sound that never finishes playing. A kernel falls back to the offline voices on it.
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv::speech {

struct SpeechCheck {
    bool ok = false;
    bool reachedDaemon = false;
    std::string reason;
    std::vector<std::string> modules;
    // {"ok": bool, "reason": text, "modules": [...]}
    nlohmann::json toJson() const;
};

// Blocking, for the blocking pool: opens a connection of its own and speaks a silent test
// phrase, waiting at most `audioWait` for it to finish playing once it has begun. Without
// `startDaemon` only a daemon that already runs is checked.
SpeechCheck checkSystemSpeech(std::chrono::milliseconds audioWait = std::chrono::seconds(8), bool startDaemon = true);

}  // namespace kiv::speech

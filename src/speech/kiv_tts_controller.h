#pragma once
// The system voices of one bridge: one speech-dispatcher connection of its own, opened on first
// use and reopened when the daemon went away. The daemon is talked to on a serial queue of the
// work pool, never on the main thread; every utterance is tracked by the daemon's message id, so
// each end reports its own utterance id through kivTtsFinished.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kiv {

class KivTtsController {
public:
    KivTtsController();
    // Cancels what this controller still has queued and closes its connection.
    ~KivTtsController();
    KivTtsController(const KivTtsController&) = delete;
    KivTtsController& operator=(const KivTtsController&) = delete;

    // Either a value or a user-facing failure text.
    struct Outcome {
        bool ok = false;
        nlohmann::json value;
    };
    using Done = std::function<void(Outcome)>;

    // The page's voice list. `done` runs on a work-pool thread.
    void systemVoices(Done done);
    // Queues the utterance behind those still speaking; `done` runs once the daemon has taken
    // it (ok, true) or could not be reached. kivTtsFinished follows when it ends or is cancelled.
    void speak(std::string text, std::string voiceId, double rate, double pitch, double volume,
               std::string utteranceId, Done done);
    // Stops at once, keeping what was not yet spoken; resume() goes on from the start of the
    // sentence that was interrupted. Utterances spoken meanwhile wait behind.
    void pause();
    void resume();
    // Stops at once and drops the queued (and paused) utterances; each of them reports its end.
    void stop();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace kiv

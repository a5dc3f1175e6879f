#pragma once
// The system voices of one bridge: one speech-dispatcher connection of its own, opened on first
// use and reopened when the daemon went away. The daemon is talked to on a serial queue of the
// work pool, never on the main thread; the voice list is read elsewhere, so a stop or a pause
// never waits behind it. Every utterance is tracked by the daemon's message id, and every
// utterance the page hands over ends with kivTtsFinished, spoken or not.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace kiv {

namespace speech {
class VoiceList;
}

class KivTtsController {
public:
    // `voices`, the list kept for every window, outlives the controller.
    explicit KivTtsController(speech::VoiceList& voices);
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

    // The page's voice list, from the list kept for every window. `done` runs at once when the
    // list is kept, else on a pool thread once it has been read.
    void systemVoices(Done done);
    // Answers at once, without waiting for the daemon or the voice list: ok, true when the
    // utterance is taken (it queues behind those still speaking), or not ok with the reason
    // when the daemon was found unreachable moments ago. Either way kivTtsFinished follows when
    // the utterance ends, is cancelled, or cannot be spoken.
    Outcome speak(std::string text, std::string voiceId, double rate, double pitch, double volume,
                  std::string utteranceId);
    // Stops at once, keeping what was not yet spoken; resume() goes on from the start of the
    // sentence that was interrupted. Utterances spoken meanwhile wait behind. Without anything
    // speaking or waiting to speak, there is nothing to pause and nothing changes.
    void pause();
    void resume();
    // Stops at once and drops the queued (and paused) utterances; each of them reports its end.
    void stop();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace kiv
